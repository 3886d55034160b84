# Compiler flags per target, so that each target states what it is built with
# and nothing leaks into the libraries found on the system.
#   bkd_set_options(<target>...)  warnings, BKD_WERROR, BKD_SANITIZE, BKD_TSAN,
#                                 BKD_FUZZ, BKD_TIDY
option(BKD_WERROR "Treat compiler warnings as errors" OFF)
option(BKD_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
option(BKD_TSAN "Build with the thread sanitizer (not with BKD_SANITIZE)" OFF)
option(BKD_TIDY "Run clang-tidy (the checks in .clang-tidy) on every source while building" OFF)

# The fuzzer's coverage counts only in the project's own code.
set(BKD_COVERAGE_IGNORE ${CMAKE_CURRENT_LIST_DIR}/../fuzz/coverage_ignore.txt)

if(BKD_TSAN AND (BKD_SANITIZE OR BKD_FUZZ))
  message(FATAL_ERROR "BKD_TSAN goes with neither BKD_SANITIZE nor BKD_FUZZ")
endif()
if(BKD_TIDY)
  find_program(BKD_CLANG_TIDY NAMES clang-tidy REQUIRED)
endif()

function(bkd_set_options)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(BKD_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(BKD_SANITIZE)
      target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    if(BKD_TSAN)
      target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
    if(BKD_FUZZ)
      # Fuzzing wants the errors fatal at once, so that the input is kept.
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
        -fno-sanitize-recover=all -fno-omit-frame-pointer -fsanitize-coverage-ignorelist=${BKD_COVERAGE_IGNORE})
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
      # Everything is compiled again when the ignore list changes.
      get_target_property(sources ${target} SOURCES)
      set_property(SOURCE ${sources} APPEND PROPERTY OBJECT_DEPENDS ${BKD_COVERAGE_IGNORE})
    endif()
    if(BKD_TIDY)
      set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "${BKD_CLANG_TIDY}")
    endif()
  endforeach()
endfunction()
