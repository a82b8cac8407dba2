# Test executables and the checks on built binaries.
#
# The x86_64 Windows build runs its tests under Wine through tools/wine-run.sh (the cross-compiling
# emulator); the i686 build cannot run here, so its tests are built but only the binary checks run.
# A native (Linux) build runs the platform-free tests directly.

set(PROJECT_RUNS_WINDOWS_TESTS OFF)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(PROJECT_RUNS_WINDOWS_TESTS ON)
  set(PROJECT_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix owned by this build's tests")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tools/wine-run.sh;--prefix;${PROJECT_WINE_PREFIX}")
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
#                  [NO_GTEST_MAIN])
function(project_add_test name)
  cmake_parse_arguments(T "NO_GTEST_MAIN" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock)
  if(NOT T_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE gtest_main)
  endif()
  project_warnings(${name})
  if(NOT PROJECT_RUNS_TESTS)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # A stuck test is ended here even if its own bounds fail to end it.
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${PROJECT_SKIP_CODE} TIMEOUT 300)
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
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
