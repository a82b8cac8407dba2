# Test executables and the checks on built binaries.
#
# The x86_64 Windows build runs its tests under Wine through tools/wine-run.sh (the cross-compiling
# emulator); the i686 build cannot run here, so its tests are built but only the binary checks run.
# A native (Linux) build runs the platform-free tests directly.

# ctest's bound on one test: only a test that is stuck reaches it. Working test programs took up to
# 300 s on two cores with the machine's other cores busy (load average 35 on 8 cores), so a bound of
# 300 s ended one that was still making progress; TestWaitMs (testsupport/TestThreads.h) stays
# far below it, so a stuck wait still says what it waited for.
set(PROJECT_TEST_TIMEOUT 900)

set(PROJECT_RUNS_WINDOWS_TESTS OFF)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(PROJECT_RUNS_WINDOWS_TESTS ON)
  set(PROJECT_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix owned by this build's tests")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tools/wine-run.sh;--prefix;${PROJECT_WINE_PREFIX}")
endif()

# Tests that would share the build's prefix can have one of their own: a copy of one template
# prefix per build (tools/own-prefix.sh), removed when the test ends. The copy's services,
# processes, windows, named objects and registry are the test's alone, so such a test needs none of
# the locks that guard the fixed names of the shared prefix. The test own_prefix_template makes the
# template (a ctest fixture of the same name).
if(PROJECT_RUNS_WINDOWS_TESTS)
  set(PROJECT_PREFIX_TEMPLATE "${CMAKE_BINARY_DIR}/own-prefixes/template")
  set(PROJECT_OWN_PREFIX_RUN "${PROJECT_SOURCE_DIR}/tools/own-prefix.sh" run "${PROJECT_PREFIX_TEMPLATE}")
  add_test(NAME own_prefix_template
           COMMAND "${PROJECT_SOURCE_DIR}/tools/own-prefix.sh" template "${PROJECT_PREFIX_TEMPLATE}")
  # The tests that need it are the longest of the run and start first (COST): it comes before them.
  set_tests_properties(own_prefix_template PROPERTIES FIXTURES_SETUP own_prefix_template TIMEOUT ${PROJECT_TEST_TIMEOUT}
                       COST 2000)
endif()

# The build's shared prefix is made by a test of its own, before the tests that use it (a ctest
# fixture of the same name). Made by whichever test came first, it took its two or three minutes on
# two loaded cores from that test's 300 s, and the others waited for it on the prefix's lock: one
# such test ran out of time with its own cases half done.
if(PROJECT_RUNS_WINDOWS_TESTS)
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT ${PROJECT_TEST_TIMEOUT} COST 3000)
endif()

set(PROJECT_RUNS_TESTS OFF)
if(PROJECT_RUNS_WINDOWS_TESTS OR NOT CMAKE_CROSSCOMPILING)
  set(PROJECT_RUNS_TESTS ON)
endif()

# The environment of a test under ANSI code page 936: Wine takes the code page from LC_ALL. Files
# with Chinese names need the glibc locale itself as well (without it Wine's Unix file names are
# ASCII); it is built once into the build tree.
set(PROJECT_GBK_ENVIRONMENT LC_ALL=zh_CN.UTF-8)
if(PROJECT_RUNS_WINDOWS_TESTS)
  set(_project_locales "${CMAKE_BINARY_DIR}/locale")
  if(NOT EXISTS "${_project_locales}/zh_CN.UTF-8/LC_CTYPE")
    file(MAKE_DIRECTORY "${_project_locales}")
    execute_process(COMMAND localedef -i zh_CN -f UTF-8 "${_project_locales}/zh_CN.UTF-8"
                    OUTPUT_QUIET ERROR_VARIABLE _project_localedef_error)
    if(NOT EXISTS "${_project_locales}/zh_CN.UTF-8/LC_CTYPE")
      message(FATAL_ERROR "cannot build the zh_CN.UTF-8 locale (tools/setup.sh installs it): "
                          "${_project_localedef_error}")
    endif()
  endif()
  list(APPEND PROJECT_GBK_ENVIRONMENT "LOCPATH=${_project_locales}")
endif()

# project_code_page_environment(<var> <1252|936>): the environment of a test that runs under that
# ANSI code page; MARKUP_TEST_ACP tells the test which one it should find.
function(project_code_page_environment var acp)
  set(environment LC_ALL=C.UTF-8)
  if(acp EQUAL 936)
    set(environment ${PROJECT_GBK_ENVIRONMENT})
  endif()
  set(${var} ${environment} MARKUP_TEST_ACP=${acp} PARENT_SCOPE)
endfunction()

# project_test_code(): called at the top of a folder that holds only what never ships (tests,
# benchmarks, stand-ins, test support). Its targets keep line tables only instead of full debug
# information: enough for a backtrace or addr2line, and they compile about a quarter faster and
# link from objects a third the size. What ships keeps full debug information (in its .debug file).
function(project_test_code)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    add_compile_options(-g1)
  endif()
endfunction()

# Exit code a test uses to report "skipped" (for example a window test without a display).
set(PROJECT_SKIP_CODE 77)

# project_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENVIRONMENT <VAR=value...>]
#                  [NO_GTEST_MAIN] [OWN_PREFIX] [SHARDS <n>])
# A test program <name> and its test. OWN_PREFIX: the test runs in a prefix of its own (see
# PROJECT_PREFIX_TEMPLATE). SHARDS: its cases are dealt out (gtest's sharding) to n tests
# <name>_1 ... <name>_n that run side by side; a long test program no longer sets the length of the
# run. The names of the tests made are left in <name>_TESTS.
function(project_add_test name)
  cmake_parse_arguments(T "NO_GTEST_MAIN;OWN_PREFIX" "SHARDS" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock)
  if(NOT T_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE gtest_main)
  endif()
  project_warnings(${name})
  _project_add_test_runs(${name} ${name} tests ${ARGN})
  set(${name}_TESTS ${tests} PARENT_SCOPE)
endfunction()

# project_add_test_run(<name> PROGRAM <test target> [ARGS <arguments...>] [ENVIRONMENT ...]
#                      [OWN_PREFIX] [SHARDS <n>])
# One more run of a test program of project_add_test, as test <name>: the same cases under another
# ANSI code page, say. The program is compiled and linked once however often it runs.
function(project_add_test_run name)
  cmake_parse_arguments(T "" "PROGRAM" "" ${ARGN})
  _project_add_test_runs(${name} ${T_PROGRAM} tests ${T_UNPARSED_ARGUMENTS})
  set(${name}_TESTS ${tests} PARENT_SCOPE)
endfunction()

# project_add_code_page_tests(<stem> <project_add_test arguments...>): a test program
# <stem>_1252_test whose cases run under ANSI code page 1252 (test <stem>_1252_test) and again under
# 936 (test <stem>_936_test), in the environments of project_code_page_environment.
function(project_add_code_page_tests stem)
  project_code_page_environment(environment_1252 1252)
  project_code_page_environment(environment_936 936)
  project_add_test(${stem}_1252_test ${ARGN} ENVIRONMENT ${environment_1252})
  project_add_test_run(${stem}_936_test PROGRAM ${stem}_1252_test ENVIRONMENT ${environment_936})
endfunction()

# _project_add_test_runs(<name> <program> <out var> <arguments...>): the test(s) <name> that run
# <program>, named in <out var>. It takes project_add_test's arguments as they stand and uses only
# those of a run (ENVIRONMENT, ARGS, OWN_PREFIX, SHARDS).
function(_project_add_test_runs name program out)
  cmake_parse_arguments(T "NO_GTEST_MAIN;OWN_PREFIX" "SHARDS" "SOURCES;LIBS;ENVIRONMENT;ARGS" ${ARGN})
  set(tests)
  if(NOT PROJECT_RUNS_TESTS)
    set(${out} ${tests} PARENT_SCOPE)
    return()
  endif()
  set(command ${program})
  if(T_OWN_PREFIX AND PROJECT_RUNS_WINDOWS_TESTS)
    set(command ${PROJECT_OWN_PREFIX_RUN} $<TARGET_FILE:${program}>)
  endif()
  list(APPEND command ${T_ARGS})
  if(T_SHARDS)
    foreach(shard RANGE 1 ${T_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${name}_${shard} COMMAND ${command})
      set_tests_properties(${name}_${shard} PROPERTIES
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
      list(APPEND tests ${name}_${shard})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${command})
    set(tests ${name})
  endif()
  foreach(test ${tests})
    # A stuck test is ended here even if its own bounds fail to end it.
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE ${PROJECT_SKIP_CODE} TIMEOUT ${PROJECT_TEST_TIMEOUT})
    if(T_ENVIRONMENT)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
    if(T_OWN_PREFIX AND PROJECT_RUNS_WINDOWS_TESTS)
      # Making a copy of the template adds a few seconds: these tests start early.
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED own_prefix_template COST 500)
    elseif(PROJECT_RUNS_WINDOWS_TESTS)
      set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
    endif()
  endforeach()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()

# project_pointer_tests(<tests...>): tests that move the system's pointer and press keys with real
# input. They take turns (ctest resource lock pointer_input) and, where tools/test.sh keeps a
# display for them (POINTER_DISPLAY), run there: on the display of the other tests, a window of a
# test in another prefix could lie over theirs and take the pointer's events. Wine drives one X
# display per prefix: such a test runs in a prefix of its own (or one no other test uses).
function(project_pointer_tests)
  foreach(test ${ARGN})
    set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK pointer_input)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT WINE_RUN_POINTER_DISPLAY=1)
  endforeach()
endfunction()

function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(PROJECT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# project_check_exports(<dll target> <def file>): the DLL exports exactly the names and ordinals of
# its .def file. Runs in every Windows build, the i686 one included.
function(project_check_exports target deffile)
  add_test(NAME ${target}_exports
           COMMAND python3 ${PROJECT_SOURCE_DIR}/tools/check-pe.py --objdump ${CMAKE_OBJDUMP}
                   exports $<TARGET_FILE:${target}> ${deffile})
endfunction()

# project_copy_beside(<target> <DLL targets...>): the DLLs (named after their targets) beside a
# program built in the current binary folder, copied again whenever one of them is built again.
function(project_copy_beside target)
  set(copies)
  foreach(library ${ARGN})
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${library}.dll
                       COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${library}> ${CMAKE_CURRENT_BINARY_DIR}
                       DEPENDS ${library})
    list(APPEND copies ${CMAKE_CURRENT_BINARY_DIR}/${library}.dll)
  endforeach()
  add_custom_target(${target}_libraries DEPENDS ${copies})
  add_dependencies(${target} ${target}_libraries)
endfunction()

# project_use_range_server(<test target>): the test's command starts testsupport/range_server.py
# first, a web server on a free port of 127.0.0.1 that the test finds through RANGE_SERVER_PORT,
# RANGE_SERVER_ROOT and RANGE_SERVER_LOG, and stops it when the test ends.
function(project_use_range_server target)
  if(PROJECT_RUNS_WINDOWS_TESTS)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                 python3 ${PROJECT_SOURCE_DIR}/testsupport/range_server.py -- ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
endfunction()
