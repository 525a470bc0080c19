# Sanitizer and fuzzing builds (make sanitize, make fuzz). Each uses its own build directory.
#
#   SDK_SANITIZE=address,undefined   every target built and linked with ASan + UBSan
#   SDK_SANITIZE=thread              every target with TSan
#   SDK_BUILD_FUZZ=ON                the libFuzzer targets of fuzz/ (clang only); implies
#                                    SDK_SANITIZE=address,undefined and coverage instrumentation
# Any finding aborts the program (no recovery), so a test or fuzz run fails on it.

set(SDK_SANITIZE "" CACHE STRING "Sanitizers for every target (address,undefined or thread)")
option(SDK_BUILD_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # libstdc++ 12 offers <expected> only when __cpp_concepts reports C++20's final concepts;
  # clang 16 implements them but still reports the earlier value.
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
  # Boost 1.81's ssl_stream declares its async_teardown friend and defines it with completion-
  # token concepts that clang 16 reads as two templates ("call to 'async_teardown' is
  # ambiguous"); without Asio's concept checks both are plain templates. Compile-time checks
  # only: nothing at run time changes.
  add_compile_definitions(BOOST_ASIO_DISABLE_CONCEPTS)
endif()

if(SDK_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SDK_BUILD_FUZZ needs clang (libFuzzer): configure with CXX=clang++-16")
  endif()
  if(SDK_SANITIZE STREQUAL "")
    set(SDK_SANITIZE "address,undefined")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(NOT SDK_SANITIZE STREQUAL "")
  # Debug info reduced to line tables: enough for the sanitizer reports, much cheaper to build.
  add_compile_options(-fsanitize=${SDK_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g1)
  endif()
  add_link_options(-fsanitize=${SDK_SANITIZE})
endif()
