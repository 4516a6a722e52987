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
set(NIMBO_WEB_WAITS "['nimbo_wait','nimbo_hold_storage','nimbo_keep_storage','nimbo_end_program']")
set(NIMBO_WEB_NEVER_WAIT
  "'std::__2::basic_string*','std::__2::__fs::*','std::__2::vector*','std::__2::__vector_base*',"
  "'std::__2::__split_buffer*','std::__2::__tree*','std::__2::map*','std::__2::set*','std::__2::deque*',"
  "'std::__2::__deque_base*','std::__2::allocator*','std::__2::pair*',"
  "'std::__2::__compressed_pair*','std::__2::unique_ptr*','std::__2::shared_ptr*','std::__2::system_error*',"
  "'std::__2::error_code*','std::__2::error_category*','std::__2::to_string*','std::__2::__throw*',"
  "'std::__2::__libcpp_allocate*','*std::__2::__str_rfind*','std::__2::from_chars_result*',"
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
  "--embed-file=${CMAKE_SOURCE_DIR}/assets/highsc4.dat@/shipped/highsc4.dat"
  "--extern-pre-js=${CMAKE_BINARY_DIR}/compile_hint.js")
# A first visit finds no compiled code of the script in the browser's cache: Chromium then
# compiles each function on the page's main thread as it is first called, some 270 of
# them before the first picture. This comment, the script's first line, has it compile
# them all on the thread that streams the script in, before the script runs. Other
# engines read it as a comment.
file(WRITE ${CMAKE_BINARY_DIR}/compile_hint.js "//# allFunctionsCalledOnLoad\n")

# The page knows the backend's numbers by name: each enum below is read from its header
# and written out as a member of NimboKinds, a library object of the page's, so that both
# sides have them from one definition. A member is numbered as C++ numbers it: one more
# than the one before, or as it is given; prefix is what its name loses on the page,
# where kKeyDown becomes keyDown.
set(NIMBO_PAGE_KINDS "")
function(nimbo_page_kinds object header enum prefix)
  file(READ ${CMAKE_SOURCE_DIR}/${header} text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  if(NOT text MATCHES "enum (class )?${enum}( : int)? {([^}]*)}")
    message(FATAL_ERROR "${header} has no enum ${enum} for the page")
  endif()
  string(REGEX REPLACE "[ \n]" "" members "${CMAKE_MATCH_3}")
  string(REPLACE "," ";" members "${members}")
  set(number 0)
  set(names "")
  # A comma after the last member leaves an empty one.
  list(REMOVE_ITEM members "")
  foreach(member IN LISTS members)
    if(NOT member MATCHES "^${prefix}([A-Z][A-Za-z]*)(=([0-9]+))?$")
      message(FATAL_ERROR "the page cannot name \"${member}\" of ${enum} in ${header}")
    endif()
    if(NOT "${CMAKE_MATCH_3}" STREQUAL "")
      set(number ${CMAKE_MATCH_3})
    endif()
    string(SUBSTRING ${CMAKE_MATCH_1} 0 1 first)
    string(SUBSTRING ${CMAKE_MATCH_1} 1 -1 rest)
    string(TOLOWER ${first} first)
    string(APPEND names "${first}${rest}: ${number}, ")
    math(EXPR number "${number} + 1")
  endforeach()
  string(REGEX REPLACE ", $" "" names "${names}")
  string(APPEND NIMBO_PAGE_KINDS "    ${object}: {${names}},\n")
  set(NIMBO_PAGE_KINDS "${NIMBO_PAGE_KINDS}" PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${header})
endfunction()
nimbo_page_kinds(event src/platform/web/page.h Kind k)
nimbo_page_kinds(draw src/platform/web/page.h DrawKind kDraw)
nimbo_page_kinds(storageHold src/platform/web/page.h StorageHoldAnswer kStorage)
nimbo_page_kinds(message src/platform/web/page.h MessageKind kMessage)
nimbo_page_kinds(awaited src/platform/services.h AwaitedKeys "")
# A name the page uses that no header gives would be undefined in the browser: the build
# stops instead.
file(GLOB page_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.js)
foreach(script IN LISTS page_scripts)
  file(READ ${script} text)
  string(REGEX MATCHALL "NimboKinds\\.[A-Za-z]+\\.[A-Za-z]+" used "${text}")
  list(REMOVE_DUPLICATES used)
  foreach(name IN LISTS used)
    string(REGEX REPLACE "^NimboKinds\\.([A-Za-z]+)\\.([A-Za-z]+)$" "    \\1: {([^}]* )?\\2: " known "${name}")
    if(NOT NIMBO_PAGE_KINDS MATCHES "${known}")
      message(FATAL_ERROR "${script} uses ${name}, which no header of the backend gives")
    endif()
  endforeach()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/nimbo_kinds.js @ONLY CONTENT
"// SPDX-License-Identifier: MIT
// Made by the web build (cmake/web.cmake) from src/platform/web/page.h and
// src/platform/services.h: the numbers of the backend's enums, by name.

mergeInto(LibraryManager.library, {
  $NimboKinds: {
@NIMBO_PAGE_KINDS@  },
});
")

# The page's JavaScript, the same for both pages.
set(NIMBO_PAGE_LIBRARIES ${CMAKE_BINARY_DIR}/nimbo_kinds.js ${CMAKE_SOURCE_DIR}/web/nimbo_choices.js
    ${CMAKE_SOURCE_DIR}/web/nimbo_library.js ${CMAKE_SOURCE_DIR}/web/nimbo_board.js
    ${CMAKE_SOURCE_DIR}/web/nimbo_volume.js)

# One page's program, in its own folder: the backend and the page's side of it (and, for
# the test page, the hooks) on the game's libraries.
function(nimbo_add_page target folder)
  add_executable(${target} src/web_main.cpp ${NIMBO_WEB_SOURCES})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME nimbo SUFFIX .js
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${folder})
  target_link_libraries(${target} PRIVATE nimbo_program nimbo_common)
  target_link_options(${target} PRIVATE ${NIMBO_WEB_LINK_OPTIONS})
  foreach(library ${NIMBO_PAGE_LIBRARIES} ${ARGN})
    target_link_options(${target} PRIVATE "--js-library=${library}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${library})
  endforeach()
endfunction()

nimbo_add_page(nimbo_web page)
nimbo_add_page(nimbo_web_test test-page ${CMAKE_SOURCE_DIR}/web/test_hooks.js)
target_compile_definitions(nimbo_web_test PRIVATE NIMBO_WEB_TEST_HOOKS)

# The scaler draws every pixel of the canvas: built for speed, at the cost of a kilobyte.
target_compile_options(nimbo_common PRIVATE -O2)
