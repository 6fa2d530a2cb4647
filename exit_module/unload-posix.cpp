#include "exit_module/unload.h"

// Runs at dlclose, and at exit, where closing a descriptor waits for
// nothing.
__attribute__((destructor)) static void kestrow_unloaded() {
    kestrow::module_unloading();
}
