/* A kestrow.dll built wrong on purpose, for the inspection's negative
   cases: __stdcall exits (ld's stdcall fix-up binds the .def's plain names
   to them), seven exits at seven addresses, a ninth export, the W variants
   of the registry, event-log and message-text calls, a function that
   Windows XP lacks and a MinGW runtime DLL. */
#include <windows.h>

extern void *pthread_self(void); /* from libwinpthread-1.dll */

int __stdcall OrlEvt_ExitActionPre(const void *message, const void *action) {
    HKEY key;
    wchar_t text[64];
    SRWLOCK lock;
    InitializeSRWLock(&lock);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &key) == 0) {
        DWORD size = sizeof text;
        RegQueryValueExW(key, L"LogDir", NULL, NULL, (BYTE *)text, &size);
        RegCloseKey(key);
    }
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, NULL, 2, 0, text, 64, NULL);
    HANDLE log = RegisterEventSourceW(NULL, L"kestrow.dll");
    ReportEventW(log, 2, 0, 1, NULL, 0, 0, NULL, NULL);
    DeregisterEventSource(log);
    return message == action && pthread_self() != NULL;
}

#define EXIT_WITHOUT_WORK(name, n)                                                                                     \
    int __stdcall name(int a, int b) {                                                                                 \
        return (a ^ b) == n;                                                                                           \
    }
EXIT_WITHOUT_WORK(OrlEvt_ExitActionPost, 1)
EXIT_WITHOUT_WORK(OrlEvt_ExitLogPre, 2)
EXIT_WITHOUT_WORK(OrlEvt_ExitLogPost, 3)
EXIT_WITHOUT_WORK(OrlEvt_ExitMessagePre, 4)
EXIT_WITHOUT_WORK(OrlEvt_ExitMessagePost, 5)
EXIT_WITHOUT_WORK(OrlEvt_ExitSystemInit, 6)
EXIT_WITHOUT_WORK(OrlEvt_ExitSystemTerm, 7)

int __cdecl kestrow_extra(void) {
    return 0;
}
