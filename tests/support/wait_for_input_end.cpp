// Reads its standard input until the end and exits: a Windows program that
// keeps the Wine server up for as long as a test holds its input open.
#include <windows.h>

int main() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    return 0;
}
