# The build's identity, which a run's recording carries (--record): a digest of every file of src/
# and assets/ with the compiler and build type, so that it changes whenever the code or the content
# does and is the same for every program of one build; and the commit the build was configured at,
# for people to read. Written at build time into one generated source of the game library.
find_package(Git QUIET)
set(EGGTRAIN_COMMIT "unknown")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_failed ERROR_QUIET)
  if(NOT git_failed)
    set(EGGTRAIN_COMMIT ${commit})
  endif()
endif()

function(eggtrain_build_identity out)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/* ${CMAKE_SOURCE_DIR}/assets/*)
  set(generated ${CMAKE_BINARY_DIR}/generated/BuildIdentity.cpp)
  set(flavour "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_BUILD_TYPE}")
  if(EGGTRAIN_SANITIZE)
    string(APPEND flavour " sanitized")
  endif()
  add_custom_command(OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DOUT=${generated} "-DFLAVOUR=${flavour}"
            -DCOMMIT=${EGGTRAIN_COMMIT} -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildIdentity.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/WriteBuildIdentity.cmake
    COMMENT "Digesting the sources and content for the build identity" VERBATIM)
  set(${out} ${generated} PARENT_SCOPE)
endfunction()
