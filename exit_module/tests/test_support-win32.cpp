/*
 * Windows side of the test support. TempDir makes a uniquely named directory under the temp path
 * and deletes its tree on destruction. Descriptor and module helpers wrap the CRT and loader calls
 * one to one. ScratchRegistry writes and deletes a fixed key under HKEY_LOCAL_MACHINE, deleting it
 * on construction and destruction. open_handles counts open handles by probing handle values and
 * asking ntdll about each one.
 */
#include "exit_module/tests/test_support.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

namespace kestrow_test {

const char kLineEnd[] = "\r\n";
const char kSeparator[] = "\\";
const uint32_t kMissingEntryCode = ERROR_FILE_NOT_FOUND;
const uint32_t kValueTooLargeCode = ERROR_MORE_DATA;

namespace {

const char kKestrowKey[] = "SOFTWARE\\Brannick\\Kestrow.DLL";
const char kParentKey[] = "SOFTWARE\\Brannick";

// Deletes depth first, because RemoveDirectoryA only removes an empty directory. Failures, such as
// a file still held open, are ignored, so the directory may stay behind.
void remove_tree(const std::string &directory) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = directory + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(directory.c_str());
}

}  // namespace

// The counter is shared by every TempDir in the process. CreateDirectoryA fails on an existing
// name, so the loop moves to the next number, up to 1000 tries. Example: the third TempDir in
// process 812 is tried as kestrow_test_812_3. If every try fails, path_ stays empty and the
// destructor deletes nothing.
TempDir::TempDir() {
    static unsigned counter = 0;
    char base[MAX_PATH + 1] = {};
    // GetTempPathA's result ends in a backslash, so the name is appended without a separator.
    GetTempPathA(sizeof base, base);
    for (int tries = 0; tries < 1000 && path_.empty(); ++tries) {
        std::string candidate = std::string(base) + "kestrow_test_" + std::to_string(GetCurrentProcessId()) + "_" +
                                std::to_string(++counter);
        if (CreateDirectoryA(candidate.c_str(), nullptr))
            path_ = candidate;
    }
}

TempDir::~TempDir() {
    if (!path_.empty())
        remove_tree(path_);
}

std::string TempDir::file(const std::string &name) const {
    return path_ + "\\" + name;
}

bool make_directory(const std::string &path) {
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool remove_directory(const std::string &path) {
    return RemoveDirectoryA(path.c_str()) != 0;
}

int open_read_only(const std::string &path) {
    return _open(path.c_str(), _O_RDONLY | _O_BINARY);
}

void close_descriptor(int descriptor) {
    _close(descriptor);
}

// Deletes any key left by an earlier run, so each test starts without it.
ScratchRegistry::ScratchRegistry() {
    remove_key();
}

ScratchRegistry::~ScratchRegistry() {
    remove_key();
    // RegDeleteKeyA fails on a key that still has subkeys, so the parent goes only once it is
    // empty.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kParentKey);
}

// Creates the key, or opens it if it exists, and closes it at once; it stores no value.
void ScratchRegistry::create_key() {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKestrowKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS)
        RegCloseKey(key);
}

void ScratchRegistry::set_log_dir(const std::string &bytes) {
    set_value("LogDir", bytes, REG_SZ);
}

void ScratchRegistry::remove_log_dir() {
    remove_value("LogDir");
}

void ScratchRegistry::set_value(const std::string &name, const std::string &bytes, uint32_t type) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKestrowKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // The system adds a terminator to a string whose next byte is zero; a
    // byte that is not zero after the data keeps the stored size exact.
    std::string data = bytes + 'x';
    RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE *>(data.data()),
                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

void ScratchRegistry::remove_value(const std::string &name) {
    HKEY key;
    // Opens rather than creates, so a missing key stays missing and the call does nothing.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKestrowKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, name.c_str());
        RegCloseKey(key);
    }
}

void ScratchRegistry::remove_key() {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKestrowKey);
}

void *load_module_beside_executable(const char *file_name) {
    char executable[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, executable, MAX_PATH);
    if (length == 0)
        return nullptr;
    std::string path(executable, length);
    // If there is no separator, find_last_of gives npos, and npos + 1 wraps to 0. Example:
    // "C:\t\run.exe" becomes "C:\t\" followed by file_name.
    path = path.substr(0, path.find_last_of("\\/") + 1) + file_name;
    return reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
}

void *find_export(void *module, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void unload_module(void *module) {
    FreeLibrary(static_cast<HMODULE>(module));
}

bool module_is_loaded(const char *file_name) {
    return GetModuleHandleA(file_name) != nullptr;
}

// Every handle value is asked about in turn: Wine's GetProcessHandleCount
// gives 0. Handle values are multiples of 4, the lowest free one first.
#ifdef _WIN64
const size_t kUnwinderSemaphoresPerLoad = 0;
#else
const size_t kUnwinderSemaphoresPerLoad = 1;
#endif

namespace {

// Whether `handle` is an unnamed semaphore, asked of the object manager:
// its type name, then its own name.
bool is_unnamed_semaphore(HANDLE handle) {
    // NtQueryObject is looked up once, at run time; if it is not found, every handle counts as not
    // a semaphore.
    typedef LONG(NTAPI * QueryObject)(HANDLE, int, void *, ULONG, ULONG *);
    static const QueryObject query =
        reinterpret_cast<QueryObject>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject"));
    const int kObjectNameInformation = 1;
    const int kObjectTypeInformation = 2;
    // Both answers begin with a counted UTF-16 string.
    struct CountedName {
        USHORT length;
        USHORT maximum_length;
        const wchar_t *text;
    };
    // The union gives the query 1024 bytes of room, and the returned text pointer points into that
    // room.
    union {
        CountedName name;
        char bytes[1024];
    } answer;
    ULONG length = 0;
    if (query == nullptr || query(handle, kObjectTypeInformation, &answer, sizeof answer, &length) != 0)
        return false;
    // The length counts bytes, so halving it gives UTF-16 characters; for example, 18 bytes gives
    // "Semaphore".
    if (std::wstring(answer.name.text, answer.name.length / 2) != L"Semaphore")
        return false;
    // Name information of length 0 means the object has no name.
    return query(handle, kObjectNameInformation, &answer, sizeof answer, &length) == 0 && answer.name.length == 0;
}

}  // namespace

OpenHandles open_handles() {
    // Tries 4095 values, from 4 to 0x3ffc in steps of 4; handles above this limit are not counted.
    const ULONG_PTR kHighestProbed = 0x3ffc;
    OpenHandles handles = {0, 0};
    for (ULONG_PTR value = 4; value <= kHighestProbed; value += 4) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        // GetHandleInformation fails for any value that is not an open handle, so those values are
        // skipped.
        if (!GetHandleInformation(handle, &flags))
            continue;
        if (is_unnamed_semaphore(handle))
            ++handles.semaphores;
        else
            ++handles.others;
    }
    return handles;
}

}  // namespace kestrow_test
