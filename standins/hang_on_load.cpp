// A library whose start never returns: loading it keeps the loader lock
// taken for good (send_hang.h, the loader-lock way).
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        for (;;)
            Sleep(INFINITE);
    }
    return TRUE;
}
