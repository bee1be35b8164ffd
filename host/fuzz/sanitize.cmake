# Initial cache for the sanitizer build, a second build folder beside the
# normal one:
#
#   cmake -C host/fuzz/sanitize.cmake -S host -B build/sanitize
#
# Everything in it is compiled by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, and with libFuzzer's coverage hooks so that the
# fuzz targets (see CMakeLists.txt here) can link against the same core
# library as the unit tests. Any undefined behaviour aborts the program
# instead of printing a warning that a test run would not notice.
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(QUELLIN_SANITIZER_FLAGS
    "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -fsanitize=fuzzer-no-link")
set(CMAKE_C_FLAGS "${QUELLIN_SANITIZER_FLAGS}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${QUELLIN_SANITIZER_FLAGS}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
set(QUELLIN_FUZZ ON CACHE BOOL "")
