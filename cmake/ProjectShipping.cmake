# Binaries that ship: linked with their debug information like every other target, then split. The
# DWARF sections and the symbol table go to <binary>.debug beside it, which the binary names in its
# .gnu_debuglink section, so a crash address in a shipped file is still read with addr2line (or gdb)
# from the build tree; the binary keeps its code and data only. Tests run the same stripped files.

option(PROJECT_SHIPPED_ONLY
       "Build only the deliverables and what their binary checks need: no tests, stand-ins or benchmarks" OFF)

# project_ship(<target> [DELIVERABLE]): strips the target after each link and keeps its debug file.
# DELIVERABLE: one of the suite's own binaries, built even with PROJECT_SHIPPED_ONLY (the others are
# the demo setup folder's stand-ins).
function(project_ship target)
  cmake_parse_arguments(S "DELIVERABLE" "" "" ${ARGN})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY PROJECT_SHIPPED_TARGETS ${target})
  if(S_DELIVERABLE)
    set_property(GLOBAL APPEND PROPERTY PROJECT_DELIVERABLES ${target})
  endif()
endfunction()

# project_check_shipped(): after every folder is added. The shipped binaries carry no debug
# sections, and the check finds them where they are: each debug file is such a binary.
function(project_check_shipped)
  get_property(shipped GLOBAL PROPERTY PROJECT_SHIPPED_TARGETS)
  get_property(deliverables GLOBAL PROPERTY PROJECT_DELIVERABLES)
  if(PROJECT_SHIPPED_ONLY)
    set(shipped ${deliverables})
  endif()
  set(files)
  foreach(target ${shipped})
    list(APPEND files $<TARGET_FILE:${target}>)
  endforeach()
  set(check python3 ${PROJECT_SOURCE_DIR}/tools/check-pe.py --objdump ${CMAKE_OBJDUMP} stripped)
  add_test(NAME shipped_stripped COMMAND ${check} ${files})
  list(GET deliverables 0 example)
  add_test(NAME shipped_stripped_finds_debug COMMAND ${check} $<TARGET_FILE:${example}>.debug)
  set_tests_properties(shipped_stripped_finds_debug PROPERTIES
                       PASS_REGULAR_EXPRESSION "FAIL .*\\.debug carries debug sections")
endfunction()

# project_build_only_deliverables(<folder>): with PROJECT_SHIPPED_ONLY, every target of the folder
# and the folders below it that is not a deliverable leaves the default build; what a deliverable
# links is still built as its dependency.
function(project_build_only_deliverables folder)
  get_property(deliverables GLOBAL PROPERTY PROJECT_DELIVERABLES)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT target IN_LIST deliverables)
      set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder ${subfolders})
    project_build_only_deliverables(${subfolder})
  endforeach()
endfunction()
