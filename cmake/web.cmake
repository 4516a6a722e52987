# SPDX-License-Identifier: MIT
# The browser edition: the game on the web backend, compiled by Emscripten into
# nimbo.js and nimbo.wasm, twice from the same game libraries: in page/ the page players
# get, in test-page/ the same page with window.nimboTest for the browser test. tools/web.sh
# builds both and puts each page together around its program.
file(GLOB NIMBO_WEB_SOURCES CONFIGURE_DEPENDS src/platform/web/*.cpp)

# The game's code keeps its blocking waits: Asyncify turns each into a yield to the
# browser. It must know the imports that wait by name. By itself it also prepares for a
# wait every function that could call something unknown; the standard library's
# strings, containers, files and formatting call nothing of the game's, never wait, and
# are left as they are, which takes a third off the program.
set(NIMBO_WEB_WAITS "['nimbo_wait','nimbo_hold_storage','nimbo_keep_storage']")
set(NIMBO_WEB_NEVER_WAIT
  "'std::__2::basic_string*','std::__2::__fs::*','std::__2::vector*','std::__2::__vector_base*',"
  "'std::__2::__split_buffer*','std::__2::__tree*','std::__2::map*','std::__2::set*','std::__2::deque*',"
  "'std::__2::__deque_base*','std::__2::allocator*','std::__2::pair*',"
  "'std::__2::__compressed_pair*','std::__2::unique_ptr*','std::__2::shared_ptr*','std::__2::system_error*',"
  "'std::__2::error_code*','std::__2::to_string*','std::__2::__throw*','std::__2::__libcpp_allocate*',"
  "'std::logic_error*','std::runtime_error*','__cxxabiv1::*','operator.new*','*printf*','fmt_fp','out',"
  "'pop_arg','strto*','__shgetc'")
string(REPLACE ";" "" NIMBO_WEB_NEVER_WAIT "${NIMBO_WEB_NEVER_WAIT}")
set(NIMBO_WEB_LINK_OPTIONS
  -sASYNCIFY
  "-sASYNCIFY_IMPORTS=${NIMBO_WEB_WAITS}"
  "-sASYNCIFY_REMOVE=[${NIMBO_WEB_NEVER_WAIT}]"
  -sASYNCIFY_STACK_SIZE=65536
  -sMALLOC=emmalloc
  -sSUPPORT_LONGJMP=0
  -sTEXTDECODER=2
  -sDYNAMIC_EXECUTION=0
  # The memory is fixed at start and never grows: enough for the canvas of a 4K display.
  -sINITIAL_MEMORY=64MB
  -sALLOW_MEMORY_GROWTH=0
  -sTOTAL_STACK=1MB
  -sENVIRONMENT=web
  -sEXIT_RUNTIME=0
  # The page gives the script only these of Module (web/index.html, the library's
  # onAbort, the built-in lists' preRun); the script then leaves out reading the others.
  "-sINCOMING_MODULE_JS_API=['instantiateWasm','onAbort','preRun']"
  -lidbfs.js
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc0.dat@/shipped/highsc0.dat"
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc1.dat@/shipped/highsc1.dat"
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc2.dat@/shipped/highsc2.dat"
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc3.dat@/shipped/highsc3.dat"
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc4.dat@/shipped/highsc4.dat")

# One page's program, in its own folder: the backend and the page's side of it (and, for
# the test page, the hooks) on the game's libraries.
function(nimbo_add_page target folder)
  add_executable(${target} src/web_main.cpp ${NIMBO_WEB_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME nimbo SUFFIX .js
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
  target_link_libraries(${target} PRIVATE nimbo_program nimbo_common)
  target_link_options(${target} PRIVATE ${NIMBO_WEB_LINK_OPTIONS})
  foreach(library ${ARGN})
    target_link_options(${target} PRIVATE "--js-library=${library}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${library})
  endforeach()
endfunction()

nimbo_add_page(nimbo_web page ${CMAKE_SOURCE_DIR}/web/nimbo_library.js ${CMAKE_SOURCE_DIR}/web/nimbo_board.js
               ${CMAKE_SOURCE_DIR}/web/nimbo_volume.js)
nimbo_add_page(nimbo_web_test test-page ${CMAKE_SOURCE_DIR}/web/nimbo_library.js
               ${CMAKE_SOURCE_DIR}/web/nimbo_board.js ${CMAKE_SOURCE_DIR}/web/nimbo_volume.js
               ${CMAKE_SOURCE_DIR}/web/test_hooks.js)
target_compile_definitions(nimbo_web_test PRIVATE NIMBO_WEB_TEST_HOOKS)

# The scaler draws every pixel of the canvas: built for speed, at the cost of a kilobyte.
target_compile_options(nimbo_common PRIVATE -O2)
