/*
 * Prints one line for each running process whose executable name matches argv[1], ignoring case:
 * its process id, handle count, pagefile usage and thread count. The handle count comes from a
 * system-wide handle table fetched through an ntdll query, while memory figures come from psapi
 * and thread counts from the toolhelp snapshot.
 */
#include <windows.h>
#include <tlhelp32.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
typedef LONG(WINAPI *QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);
struct HandleEntry {
    ULONG pid;
    BYTE type;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};
struct HandleInfo {
    ULONG count;
    HandleEntry handles[1];
};
unsigned long handles_of(DWORD pid) {
    QuerySystemInformation query =
        (QuerySystemInformation)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    // The first buffer is 1 MiB (1 << 20 bytes).
    ULONG size = 1 << 20;
    for (;;) {
        HandleInfo *info = (HandleInfo *)malloc(size);
        ULONG needed = 0;
        LONG status = query(16, info, size, &needed);
        if (status == 0) {
            unsigned long n = 0;
            // Counts the table entries that belong to pid; the needed size reported by the query
            // is ignored.
            for (ULONG i = 0; i < info->count; ++i)
                n += info->handles[i].pid == pid;
            free(info);
            return n;
        }
        free(info);
        // Any non-zero status doubles the buffer. After 512 MiB fails, the function returns 0, so
        // 0 can mean failure as well as no handles.
        if (size > (1u << 28))
            return 0;
        size *= 2;
    }
}
int main(int argc, char **argv) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 e;
    e.dwSize = sizeof e;
    for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e)) {
        if (_stricmp(e.szExeFile, argv[1]) != 0)
            continue;
        HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, e.th32ProcessID);
        PROCESS_MEMORY_COUNTERS m;
        m.cb = sizeof m;
        GetProcessMemoryInfo(p, &m, sizeof m);
        // The private column is PagefileUsage.
        printf("%lu handles=%lu private=%lu threads=%lu\n", e.th32ProcessID, handles_of(e.th32ProcessID),
               (unsigned long)m.PagefileUsage, e.cntThreads);
    }
    return 0;
}
