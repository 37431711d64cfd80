# Warnings, sanitizers and fuzzing switches shared by every target of the
# Linux build.
option(PELLANDOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(PELLANDOR_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(PELLANDOR_BENCH "Build the benchmarks under bench/" ON)

add_compile_options(-Wall -Wextra)

if(PELLANDOR_SANITIZE)
  # -fno-sanitize=function: clang 14's function sanitizer breaks on coroutine
  # frames ("Cannot represent a difference across sections").
  set(_san -fsanitize=address,undefined -fno-sanitize=function -fno-omit-frame-pointer
           -fno-sanitize-recover=undefined)
  add_compile_options(${_san})
  add_link_options(${_san})
endif()

if(PELLANDOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PELLANDOR_FUZZ needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=function)
endif()
