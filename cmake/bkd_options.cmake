# Compiler flags per target, so that each target states what it is built with
# and nothing leaks into the libraries found on the system.
#   bkd_set_options(<target>...)  warnings, BKD_WERROR, BKD_SANITIZE, BKD_TIDY
option(BKD_WERROR "Treat compiler warnings as errors" OFF)
option(BKD_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
option(BKD_TIDY "Run clang-tidy (the checks in .clang-tidy) on every source while building" OFF)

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
    if(BKD_TIDY)
      set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "${BKD_CLANG_TIDY}")
    endif()
  endforeach()
endfunction()
