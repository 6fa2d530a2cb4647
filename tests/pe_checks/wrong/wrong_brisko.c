/* A Brisko.exe built wrong on purpose, for the inspection's negative
   cases: a window program that calls OrlEvt_wto as __stdcall (leaving the
   arguments to it), imports USER32, the W variants of the event-log and
   message-text calls and a function that Windows XP lacks. Its version
   block and icon are wrong as well (wrong_brisko.rc). */
#include <windows.h>

int __stdcall OrlEvt_wto(const char *node, void *message);

static int send_one(const char *node, void *message) {
    int result = OrlEvt_wto(node, message);
    return result + 1;
}

int main(int argc, char **argv) {
    wchar_t text[64];
    char record[112] = {0};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, NULL, 2, 0, text, 64, NULL);
    HANDLE log = RegisterEventSourceW(NULL, L"Brisko.exe");
    ReportEventW(log, 2, 0, 1, NULL, 0, 0, NULL, NULL);
    DeregisterEventSource(log);
    if (argc > 5)
        MessageBoxA(NULL, argv[0], "brisko", 0);
    return send_one(argc > 1 ? argv[1] : "localhost", record) + (int)GetTickCount64();
}
