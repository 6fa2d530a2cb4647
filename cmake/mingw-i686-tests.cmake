# The i686 test suites' toolchain: the product's compiler with the posix
# thread model, which GoogleTest needs (std::mutex). The product itself is
# built with the win32 model (mingw-i686.cmake); the suites run in the
# emulated 32-bit machine under its 32-bit Wine (tests/i686).
set(MINGW_PROCESSOR i686)
set(MINGW_THREAD_MODEL posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
