# The game's source folders (every folder of src/ except platform), read by both the desktop build
# (CMakeLists.txt) and the web build (cmake/Web.cmake), so that a new folder builds in both.
# The program's wiring (app) and its bot, report and road dump come last: they use the game areas,
# and no game area uses them.
set(GAME_AREAS flow levels train splines obstacles camera ui audio analytics notifications jiggle
  bot report roaddump app)

# The .cpp files of every game area, without the program's main(), so that tests and tools run the
# program as the executable does.
function(eggtrain_game_sources out)
  set(sources "")
  foreach(area ${GAME_AREAS})
    file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${area}/*.cpp)
    list(APPEND sources ${area_sources})
  endforeach()
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
