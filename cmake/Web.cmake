# The web target: the game compiled with emscripten to WebAssembly on WebGL 2. tools/web.sh configures
# it (emcmake, build/web-cmake) after tools/web/deps.sh has built the libraries that are not
# header-only into build/web-deps/prefix. Outputs:
#   web/index.html, eggtrain.js, eggtrain.wasm, eggtrain.data  the page (the folder build/web/ is it)
#   eggtrain-node.js/.wasm   the program for node (files straight from the host: headless runs)
#   eggtrain_tests.js/.wasm  the test suite for node
set(EGGTRAIN_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
set(EGGTRAIN_STATS_URL "" CACHE STRING "Base URL of the statistics server (empty: send nothing)")
set(WEB_PREFIX ${CMAKE_SOURCE_DIR}/build/web-deps/prefix)
set(WEB_TOOLS ${CMAKE_SOURCE_DIR}/tools/web)

# The host's header-only libraries, each folder on its own so that none of the host's C library
# headers come with them.
set(WEB_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${WEB_HOST_INCLUDE})
foreach(dir glm nlohmann tweeny stb)
  file(CREATE_LINK /usr/include/${dir} ${WEB_HOST_INCLUDE}/${dir} SYMBOLIC)
endforeach()
file(CREATE_LINK /usr/include/tiny_gltf.h ${WEB_HOST_INCLUDE}/tiny_gltf.h SYMBOLIC)

# -include: the toolchain's library gaps are filled before any source sees the standard headers.
# The experimental coroutines are what this toolchain has (clang 14 warns of their future removal);
# clang's tag check is about another platform's ABI.
set(WEB_QUIET -Wno-deprecated-experimental-coroutine -Wno-mismatched-tags)
set(WEB_COMPILE -fwasm-exceptions -include ${CMAKE_SOURCE_DIR}/src/platform/core/Compat.h ${WEB_QUIET})
set(WEB_LINK -fwasm-exceptions -sALLOW_MEMORY_GROWTH=1 -sTOTAL_STACK=4MB -sMIN_WEBGL_VERSION=2
  -sMAX_WEBGL_VERSION=2 -sFORCE_FILESYSTEM=1 -sFETCH=1 "SHELL:--pre-js ${WEB_TOOLS}/pre.js")

file(GLOB_RECURSE WEB_ENGINE_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/GameAreas.cmake)
eggtrain_game_sources(WEB_GAME_SOURCES)
include(${CMAKE_CURRENT_LIST_DIR}/BuildIdentity.cmake)
eggtrain_build_identity(BUILD_IDENTITY_SOURCE)
list(APPEND WEB_GAME_SOURCES ${BUILD_IDENTITY_SOURCE})

add_library(eggtrain_web STATIC ${WEB_ENGINE_SOURCES} ${WEB_GAME_SOURCES} ${WEB_TOOLS}/ThirdParty.cpp)
# Our warnings first: the quieting options among the public ones must come after -Wall.
target_compile_options(eggtrain_web PRIVATE ${EGGTRAIN_WARNINGS} PUBLIC ${WEB_COMPILE})
target_include_directories(eggtrain_web PUBLIC src)
target_include_directories(eggtrain_web SYSTEM PUBLIC ${WEB_HOST_INCLUDE} ${WEB_HOST_INCLUDE}/tweeny
  ${WEB_HOST_INCLUDE}/stb ${WEB_PREFIX}/include ${WEB_PREFIX}/include/SDL2 ${WEB_PREFIX}/include/bullet
  ${WEB_PREFIX}/include/imgui ${WEB_PREFIX}/include/imgui/backends)
target_compile_definitions(eggtrain_web PUBLIC GLM_FORCE_XYZW_ONLY GLM_ENABLE_EXPERIMENTAL
  EGGTRAIN_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
# With fetch, the client has no use for its curl handle.
set_property(SOURCE src/platform/net/Http.cpp APPEND PROPERTY COMPILE_OPTIONS -Wno-unused-private-field)
set_property(SOURCE src/analytics/VeskAnalytics.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  EGGTRAIN_STATS_URL="${EGGTRAIN_STATS_URL}")
target_link_libraries(eggtrain_web PUBLIC ${WEB_PREFIX}/lib/libimgui.a ${WEB_PREFIX}/lib/libSDL2_mixer.a
  ${WEB_PREFIX}/lib/libSDL2.a ${WEB_PREFIX}/lib/libbullet.a)

# The program for node: files straight from the host's file system, exit status passed on.
add_executable(eggtrain-node src/app/main.cpp)
target_link_libraries(eggtrain-node PRIVATE eggtrain_web)
set(WEB_NODE_LINK -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1 "SHELL:--pre-js ${WEB_TOOLS}/pre-node.js")
target_link_options(eggtrain-node PRIVATE ${WEB_LINK} ${WEB_NODE_LINK})

# The page. Its data package holds the assets (without their authoring sources) and the two fonts the
# interface uses, at the paths the program reads them from.
set(WEB_DATA ${CMAKE_BINARY_DIR}/data)
set(WEB_PAGE ${CMAKE_SOURCE_DIR}/build/web)
# Packed again whenever an asset changes, or one is added or removed.
file(GLOB_RECURSE WEB_ASSET_FILES CONFIGURE_DEPENDS assets/*)
add_custom_command(OUTPUT ${WEB_DATA}/stamp
  COMMAND ${WEB_TOOLS}/package-data.sh ${CMAKE_SOURCE_DIR}/assets ${WEB_DATA}
  DEPENDS ${WEB_TOOLS}/package-data.sh ${WEB_ASSET_FILES}
  COMMENT "Packing the assets for the page")
add_custom_target(eggtrain_web_data DEPENDS ${WEB_DATA}/stamp)
add_executable(eggtrain-page src/app/main.cpp)
add_dependencies(eggtrain-page eggtrain_web_data)
target_link_libraries(eggtrain-page PRIVATE eggtrain_web)
set_target_properties(eggtrain-page PROPERTIES OUTPUT_NAME eggtrain RUNTIME_OUTPUT_DIRECTORY ${WEB_PAGE}
  SUFFIX .js)
target_link_options(eggtrain-page PRIVATE ${WEB_LINK} -sENVIRONMENT=web -lidbfs.js
  "SHELL:--pre-js ${WEB_TOOLS}/pre-page.js"
  "SHELL:--preload-file ${WEB_DATA}/assets@/assets"
  "SHELL:--preload-file ${WEB_DATA}/fonts@/usr/share/fonts/truetype/lato")

# The test suite for node: GoogleTest from the host's sources (libgtest-dev ships them).
set(GTEST_SRC /usr/src/googletest)
add_library(web_gtest STATIC ${GTEST_SRC}/googletest/src/gtest-all.cc ${GTEST_SRC}/googlemock/src/gmock-all.cc)
target_include_directories(web_gtest SYSTEM PUBLIC ${GTEST_SRC}/googletest/include ${GTEST_SRC}/googlemock/include
  PRIVATE ${GTEST_SRC}/googletest ${GTEST_SRC}/googlemock)
target_compile_options(web_gtest PUBLIC -fwasm-exceptions)
# Left out: the statistics server's tests (tests/tools/Stats*), the HTTP client's and statistics
# client's tests that run against a server in the test process (servers are host programs on
# sockets and threads; the fetch transport is the browser's, and node has none that emscripten's
# fetch uses: the smoke test covers it), the desktop notifications' D-Bus tests, and the full-disk
# tests (they mount a small tmpfs).
file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS tests/*.cpp)
file(GLOB STATS_SERVER_TESTS CONFIGURE_DEPENDS tests/tools/Stats*.cpp)
list(REMOVE_ITEM TEST_SOURCES ${STATS_SERVER_TESTS} ${CMAKE_SOURCE_DIR}/tests/analytics/VeskAnalyticsTest.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/net/HttpClientTest.cpp ${CMAKE_SOURCE_DIR}/tests/platform/notify/DesktopBusTest.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/storage/FullDiskTest.cpp)
add_library(web_statsserver STATIC tools/soundtool/SoundSynth.cpp)
target_include_directories(web_statsserver PUBLIC tools/soundtool)
target_link_libraries(web_statsserver PUBLIC eggtrain_web)
add_executable(eggtrain_tests ${TEST_SOURCES} ${GTEST_SRC}/googletest/src/gtest_main.cc)
target_include_directories(eggtrain_tests PRIVATE tests)
target_link_libraries(eggtrain_tests PRIVATE web_statsserver web_gtest)
target_compile_definitions(eggtrain_tests PRIVATE EGGTRAIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  EGGTRAIN_BINARY="none" EGGTRAIN_LEVELNAMES="none" EGGTRAIN_SPLINETOOL="none" EGGTRAIN_THEMETOOL="none"
  EGGTRAIN_SPRITETOOL="none")
target_link_options(eggtrain_tests PRIVATE ${WEB_LINK} ${WEB_NODE_LINK})
# The programs link again when their page-side JavaScript changes.
set_property(TARGET eggtrain-node eggtrain-page eggtrain_tests APPEND PROPERTY LINK_DEPENDS
  ${WEB_TOOLS}/pre.js ${WEB_TOOLS}/pre-node.js ${WEB_TOOLS}/pre-page.js)
# The page's data package is written by its link: a new package of the assets links it again.
set_property(TARGET eggtrain-page APPEND PROPERTY LINK_DEPENDS ${WEB_DATA}/stamp)
