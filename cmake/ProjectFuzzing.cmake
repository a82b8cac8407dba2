# Fuzz targets of the native builds. With clang each is a libFuzzer program over a coverage-
# instrumented copy of the code under test; with other compilers a small driver runs the corpus
# once. Either way ctest replays the corpus in the repository (every crash found is kept there as
# a fixture), and with clang it also runs each target for MARKUP_FUZZ_SECONDS as a smoke run.

set(MARKUP_FUZZ_SECONDS 20 CACHE STRING "Seconds of each fuzz smoke run under ctest (0: none)")

set(PROJECT_LIBFUZZER OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PROJECT_LIBFUZZER ON)
endif()

# project_fuzz_library(<name> <library>): with libFuzzer, a copy of the library's sources built
# with coverage instrumentation, for fuzz targets to link in its place.
function(project_fuzz_library name library)
  if(NOT PROJECT_LIBFUZZER)
    return()
  endif()
  get_target_property(sources ${library} SOURCES)
  get_target_property(folder ${library} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${folder}/)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${folder} $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  project_warnings(${name})
endfunction()

# project_add_fuzzer(<name> CORPUS <folder> [DICT <file>] SOURCES <files...> LIBS <libraries...>
#                    FUZZ_LIBS <instrumented libraries...>)
function(project_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;DICT" "SOURCES;LIBS;FUZZ_LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE gtest)
  project_warnings(${name})
  if(NOT PROJECT_LIBFUZZER)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/testsupport/FuzzReplay.cpp)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    add_test(NAME ${name}_corpus COMMAND ${name} ${F_CORPUS})
    return()
  endif()
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_FUZZ_LIBS})
  set(artifacts ${CMAKE_CURRENT_BINARY_DIR}/artifacts/${name}/)
  file(MAKE_DIRECTORY ${artifacts})
  add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 ${F_CORPUS})
  if(MARKUP_FUZZ_SECONDS GREATER 0)
    set(dict)
    if(F_DICT)
      set(dict -dict=${F_DICT})
    endif()
    # New inputs go to a scratch corpus in the build folder; the seeds stay as they are.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/scratch/${name})
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME ${name}_smoke
             COMMAND ${name} -max_total_time=${MARKUP_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                     -max_len=4096 ${dict} -artifact_prefix=${artifacts}
                     -print_final_stats=1 ${scratch} ${F_CORPUS})
    set_tests_properties(${name}_smoke PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()
