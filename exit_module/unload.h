// The exit module's unload, as each platform announces it.
//
// The log's descriptor belongs to the C runtime (msvcrt.dll, libc), which
// outlives the module: left open, the file would stay held after the module
// is gone (on Windows locked against renaming and deleting until the host
// ends) and every reload would hold one more. So the log is closed when the
// module is unloaded from a process that goes on (FreeLibrary, dlclose). At
// Windows process exit it is left to the system: the other threads have been
// ended wherever they stood, perhaps inside the runtime holding the
// descriptor's lock, which a close would wait for.
//
// On Windows the module's event log writer (platform/eventlog-win32.cpp)
// keeps the module loaded while it runs: an unload by the host takes
// effect, and closes the log, when the writer ends, a moment after its
// last entry.
#ifndef EXIT_MODULE_UNLOAD_H
#define EXIT_MODULE_UNLOAD_H

namespace kestrow {

// Closes the log; called by unload-<platform>.cpp.
void module_unloading();

}  // namespace kestrow

#endif
