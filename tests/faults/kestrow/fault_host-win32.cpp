// The fault host on Windows.
//
//   fault_host MODULE
//
// The module's event-log entries are caught by rebinding its import of
// ReportEventA (ADVAPI32) to a function of this host, which keeps them
// until the call has returned and the module's event log writer, which
// makes that call on a thread of its own, has ended: its imports of
// CreateThread and FreeLibraryAndExitThread (KERNEL32) are rebound too,
// to count the writers started and ended. Windows has no limit on the size
// of the files a process writes: a full disk is made by the test itself.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/faults/kestrow/fault_host.h"

namespace {

std::mutex g_events_lock;
std::vector<std::string> g_events;

std::atomic<long> g_writers_started{0};
std::atomic<long> g_writers_ended{0};
HANDLE g_writer_ended = CreateEventA(nullptr, FALSE, FALSE, nullptr);

// How long the host waits for the module's writer to end after a call.
const DWORD kWriterEndLimitMs = 30000;

BOOL WINAPI caught_report(HANDLE, WORD type, WORD, DWORD, PSID, WORD count, DWORD, LPCSTR *strings, LPVOID) {
    const char *kind = type == EVENTLOG_WARNING_TYPE ? "warning"
                       : type == EVENTLOG_ERROR_TYPE ? "error"
                                                     : "information";
    std::lock_guard<std::mutex> guard(g_events_lock);
    g_events.push_back(std::string("event ") + kind + " " + (count > 0 && strings[0] != nullptr ? strings[0] : ""));
    return TRUE;
}

HANDLE WINAPI caught_create_thread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE entry,
                                   LPVOID argument, DWORD flags, LPDWORD id) {
    HANDLE thread = CreateThread(security, stack, entry, argument, flags, id);
    if (thread != nullptr)
        g_writers_started.fetch_add(1);
    return thread;
}

void WINAPI caught_free_library_and_exit_thread(HMODULE module, DWORD code) {
    g_writers_ended.fetch_add(1);
    SetEvent(g_writer_ended);
    FreeLibraryAndExitThread(module, code);
}

// Waits until every writer the module started has ended, so that all it
// was handed has been written; false after kWriterEndLimitMs.
bool writers_ended() {
    const DWORD start = GetTickCount();
    while (g_writers_ended.load() < g_writers_started.load()) {
        const DWORD waited = GetTickCount() - start;
        if (waited >= kWriterEndLimitMs)
            return false;
        WaitForSingleObject(g_writer_ended, kWriterEndLimitMs - waited);
    }
    return true;
}

// Points the module's import `name` from `dll` at `replacement`.
bool rebind_import(HMODULE module, const char *dll, const char *name, void *replacement) {
    BYTE *base = reinterpret_cast<BYTE *>(module);
    IMAGE_DOS_HEADER *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    IMAGE_NT_HEADERS *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return false;
    for (IMAGE_IMPORT_DESCRIPTOR *entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char *>(base + entry->Name), dll) != 0)
            continue;
        IMAGE_THUNK_DATA *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->OriginalFirstThunk);
        IMAGE_THUNK_DATA *bound = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++bound) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            IMAGE_IMPORT_BY_NAME *import = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char *>(import->Name), name) != 0)
                continue;
            DWORD old = 0;
            if (!VirtualProtect(&bound->u1.Function, sizeof bound->u1.Function, PAGE_READWRITE, &old))
                return false;
            bound->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&bound->u1.Function, sizeof bound->u1.Function, old, &old);
            return true;
        }
    }
    return false;
}

}  // namespace

namespace faulthost {

bool prepare(int, char **) {
    return true;
}

bool module_loaded(void *module) {
    struct Rebound {
        const char *dll;
        const char *name;
        void *replacement;
    };
    const Rebound imports[] = {
        {"ADVAPI32.dll", "ReportEventA", reinterpret_cast<void *>(caught_report)},
        {"KERNEL32.dll", "CreateThread", reinterpret_cast<void *>(caught_create_thread)},
        {"KERNEL32.dll", "FreeLibraryAndExitThread", reinterpret_cast<void *>(caught_free_library_and_exit_thread)},
    };
    for (const Rebound &import : imports) {
        if (!rebind_import(static_cast<HMODULE>(module), import.dll, import.name, import.replacement)) {
            fprintf(stderr, "the module imports no %s from %s\n", import.name, import.dll);
            return false;
        }
    }
    return true;
}

void put_line(const std::string &line) {
    std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void pass_on_events() {
    if (!writers_ended())
        put_line("event warning (the module's event log writer had not ended 30 seconds after the call)");
    std::lock_guard<std::mutex> guard(g_events_lock);
    for (const std::string &event : g_events)
        put_line(event);
    g_events.clear();
}

bool limit_size(unsigned long long) {
    return false;
}

bool unlimit_size() {
    return false;
}

void finish() {}

}  // namespace faulthost
