# The product's toolchain, with the win32 thread model: the posix one links
# winpthread, which imports GetTickCount64, so that nothing built with it
# loads on Windows XP or Server 2003. That model has no std::mutex, which
# GoogleTest needs, so this build has no test suites (it is never run here:
# it is built and inspected).
set(MINGW_PROCESSOR i686)
set(MINGW_THREAD_MODEL win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
