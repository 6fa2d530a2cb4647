# The Windows x86_64 toolchain: its suites run under wine64.
set(MINGW_PROCESSOR x86_64)
set(MINGW_THREAD_MODEL posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
