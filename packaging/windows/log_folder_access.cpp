#include "packaging/windows/log_folder_access.h"

#include <cstdio>
#include <cstring>

namespace log_folder {
namespace {

// Rights of the event manager's account, in the system's access masks.
// On the folder itself: list it (0x1), add a file (0x2), read its extended
// attributes (0x8), pass through it (0x20), read its attributes (0x80), read
// its access list (0x20000), wait on it (0x100000).
constexpr unsigned long kAccountOnFolder = 0x1200ab;
// On each file in it (inherited by files only): the generic read (0x120089)
// and write (0x120116) rights, which hold append, and delete (0x10000).
constexpr unsigned long kAccountOnFiles = 0x13019f;

bool fits(int written, std::size_t size) {
    return written >= 0 && static_cast<std::size_t>(written) < size;
}

}  // namespace

bool descriptor_text(const char *account_sid, char *out, std::size_t size) {
    // P: protected, no entry of the parent folder applies. OICI: the folder,
    // its files and subfolders; OIIO: files only, not the folder itself.
    static const char kSystemAndAdministrators[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    int written;
    if (account_sid[0] == '\0') {
        written = std::snprintf(out, size, "%s", kSystemAndAdministrators);
    } else {
        written = std::snprintf(out, size, "%s(A;;0x%lx;;;%s)(A;OIIO;0x%lx;;;%s)", kSystemAndAdministrators,
                                kAccountOnFolder, account_sid, kAccountOnFiles, account_sid);
    }
    return fits(written, size);
}

bool join_action_data(const char *folder, const char *account_sid, char *out, std::size_t size) {
    if (std::strchr(folder, '|') != nullptr || std::strchr(account_sid, '|') != nullptr)
        return false;
    return fits(std::snprintf(out, size, "%s|%s", folder, account_sid), size);
}

bool split_action_data(char *data, const char **folder, const char **account_sid) {
    char *bar = std::strchr(data, '|');
    if (bar == nullptr || bar == data)
        return false;
    *bar = '\0';
    *folder = data;
    *account_sid = bar + 1;
    return true;
}

bool same_folder(const char *a, const char *b) {
    std::size_t length_a = std::strlen(a), length_b = std::strlen(b);
    if (length_a > 0 && a[length_a - 1] == '\\')
        --length_a;
    if (length_b > 0 && b[length_b - 1] == '\\')
        --length_b;
    if (length_a == 0 || length_a != length_b)
        return false;
    // ASCII letters only, folded here: the C runtime's tolower depends on
    // the locale, and the installer's steps import nothing that XP lacks.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < length_a; ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

}  // namespace log_folder
