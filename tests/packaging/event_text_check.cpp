// What Event Viewer shows for an entry of one of our event sources: it
// loads the source's registered EventMessageFile as a data file and formats
// the entry's event identifier (1) with the entry's insertion strings (one,
// the whole text). Every text below must come out exactly as it went in.
//
// Usage: event_text_check SOURCE
// Exit status: 0 every text came out unchanged, 1 one did not,
//              2 the source or its message file is missing.
#include <windows.h>

#include <stdio.h>

#include <string>

namespace {

const char kSourcesKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
const DWORD kEventId = 1;

// Texts as the programs report them: one line, several lines with their own
// line ends, a system error text with its CR LF, and characters that would
// mean something in a message template but must not in an insertion string.
const char *const kTexts[] = {
    "Restarting processing thread.\n",
    "Field portion too big.\nMax. field length is 126 .\n",
    "Unknown field  .",
    "Error opening key SOFTWARE\\Brannick\\Kestrow.DLL.The error is The system cannot find the file "
    "specified.\r\n",
    "The file ' C:\\Kestrow Logs\\kestrow.txt ' was opened, last id was 4294967295.",
    "inserts stay as they are: %1 %2 %% %n %0 %. %!s! 100%",
};

std::string shown(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// The value as Event Viewer takes it: REG_EXPAND_SZ expanded, REG_SZ as is.
bool message_file_of(const char *source, std::string *path) {
    std::string key_name = std::string(kSourcesKey) + source;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    char value[MAX_PATH * 2] = "";
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    LONG result = RegQueryValueExA(key, "EventMessageFile", nullptr, &type, reinterpret_cast<BYTE *>(value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    value[size] = '\0';
    char expanded[MAX_PATH * 2] = "";
    if (type == REG_EXPAND_SZ && ExpandEnvironmentStringsA(value, expanded, sizeof expanded) != 0)
        *path = expanded;
    else
        *path = value;
    return true;
}

bool formatted(HMODULE module, const char *text, std::string *result) {
    DWORD_PTR inserts[1] = {reinterpret_cast<DWORD_PTR>(text)};
    char *buffer = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       module, kEventId, 0, reinterpret_cast<char *>(&buffer), 0, reinterpret_cast<va_list *>(inserts));
    if (length == 0)
        return false;
    result->assign(buffer, length);
    LocalFree(buffer);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: event_text_check SOURCE\n");
        return 2;
    }
    const char *source = argv[1];
    std::string path;
    if (!message_file_of(source, &path)) {
        printf("%s: no EventMessageFile registered\n", source);
        return 2;
    }
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        printf("%s: %s cannot be loaded as a data file (error %lu)\n", source, path.c_str(), GetLastError());
        return 2;
    }
    int status = 0;
    for (const char *text : kTexts) {
        std::string result;
        if (!formatted(module, text, &result)) {
            printf("%s: %s has no text for event %lu (error %lu)\n", source, path.c_str(), kEventId, GetLastError());
            status = 1;
        } else if (result != text) {
            printf("%s: \"%s\" is shown as \"%s\"\n", source, shown(text).c_str(), shown(result).c_str());
            status = 1;
        }
    }
    FreeLibrary(module);
    if (status == 0)
        printf("%s: %s shows all %zu texts unchanged\n", source, path.c_str(), sizeof kTexts / sizeof kTexts[0]);
    return status;
}
