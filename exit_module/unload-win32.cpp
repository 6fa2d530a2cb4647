#include "exit_module/unload.h"

#include <windows.h>

// `reserved` is null when FreeLibrary unloads the module and not null when
// the process ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        kestrow::module_unloading();
    return TRUE;
}
