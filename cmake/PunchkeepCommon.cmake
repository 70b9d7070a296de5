# Shared compile settings: every library and executable links punchkeep_common.
add_library(punchkeep_common INTERFACE)
target_compile_features(punchkeep_common INTERFACE cxx_std_20)
target_compile_options(punchkeep_common INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(punchkeep_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)

# A build of its own with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer: any finding stops the program, so a test that meets one fails.
option(PUNCHKEEP_SANITIZE "Build with -fsanitize=address,undefined and run the tests under it" OFF)
set(PUNCHKEEP_TEST_SANITIZER_ENV "")
if(PUNCHKEEP_SANITIZE)
  set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(punchkeep_common INTERFACE ${sanitize_flags})
  target_link_options(punchkeep_common INTERFACE ${sanitize_flags})
  set(suppressions ${CMAKE_SOURCE_DIR}/tests/sanitizer)
  set(PUNCHKEEP_TEST_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=${suppressions}/ubsan.supp"
    "LSAN_OPTIONS=suppressions=${suppressions}/lsan.supp:print_suppressions=0")
endif()

# punchkeep_add_test(<name> [XVFB] SOURCES <files...> LIBS <targets...>)
# One Qt Test executable per area, registered with CTest and run headless:
# offscreen, or with XVFB on an X server of its own with a 1366 x 768 screen,
# for what depends on a real screen (window sizes and places).
function(punchkeep_add_test name)
  cmake_parse_arguments(ARG "XVFB" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
  target_link_libraries(${name} PRIVATE punchkeep_common Qt6::Test ${ARG_LIBS})
  # Shared fixtures: throw-away program folders, message-box answerers, test mains.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  set(platform offscreen)
  if(ARG_XVFB)
    set(platform xcb)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1366x768x24" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env QT_QPA_PLATFORM=${platform} PUNCHKEEP_BIN_DIR=${PUNCHKEEP_BIN_DIR} PUNCHKEEP_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    ${PUNCHKEEP_TEST_SANITIZER_ENV})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# punchkeep_add_bench(<name> SOURCES <files...> LIBS <targets...>)
# Benchmarks print figures; they are built but never run as tests.
function(punchkeep_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
  target_link_libraries(${name} PRIVATE punchkeep_common ${ARG_LIBS})
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, so a new
# test area, tool or benchmark joins the build by existing.
function(punchkeep_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry ${entries})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()
