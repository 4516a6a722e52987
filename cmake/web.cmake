# The browser edition: the game on the web backend, compiled by Emscripten into
# nimbo.js and nimbo.wasm. tools/web.sh builds it and puts the page together around it.
option(NIMBO_WEB_TEST_HOOKS "Give the page window.nimboTest for the browser test" OFF)

# The game's code keeps its blocking waits: Asyncify turns each into a yield to the
# browser, and exceptions (the end of the program) pass through the waits.
add_compile_options(-fexceptions)

file(GLOB NIMBO_WEB_SOURCES CONFIGURE_DEPENDS src/platform/web/*.cpp)
add_executable(nimbo_web src/web_main.cpp ${NIMBO_WEB_SOURCES})
set_target_properties(nimbo_web PROPERTIES OUTPUT_NAME nimbo SUFFIX .js)
target_link_libraries(nimbo_web PRIVATE nimbo_program nimbo_common nimbo_launcher)

set(NIMBO_WEB_LIBRARIES ${CMAKE_SOURCE_DIR}/web/nimbo_library.js)
if(NIMBO_WEB_TEST_HOOKS)
  target_compile_definitions(nimbo_web PRIVATE NIMBO_WEB_TEST_HOOKS)
  list(APPEND NIMBO_WEB_LIBRARIES ${CMAKE_SOURCE_DIR}/web/test_hooks.js)
endif()

# The imports that wait, which Asyncify must know by name.
set(NIMBO_WEB_WAITS "['nimbo_wait','nimbo_hold_storage','nimbo_keep_storage']")
target_link_options(nimbo_web PRIVATE
  -fexceptions
  -sASYNCIFY
  "-sASYNCIFY_IMPORTS=${NIMBO_WEB_WAITS}"
  -sASYNCIFY_STACK_SIZE=65536
  # The memory is fixed at start and never grows: enough for the canvas of a 4K display.
  -sINITIAL_MEMORY=64MB
  -sALLOW_MEMORY_GROWTH=0
  -sTOTAL_STACK=1MB
  -sENVIRONMENT=web
  -sEXIT_RUNTIME=0
  -lidbfs.js
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc0.dat@/shipped/highsc0.dat"
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc1.dat@/shipped/highsc1.dat"
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc2.dat@/shipped/highsc2.dat"
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc3.dat@/shipped/highsc3.dat"
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc4.dat@/shipped/highsc4.dat")
foreach(library ${NIMBO_WEB_LIBRARIES})
  target_link_options(nimbo_web PRIVATE "--js-library=${library}")
  set_property(TARGET nimbo_web APPEND PROPERTY LINK_DEPENDS ${library})
endforeach()
