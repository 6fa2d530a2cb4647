/*
 * Test helpers for POSIX systems. Temporary directories are made under TMPDIR, or /tmp when it is
 * unset or empty, and removed with their contents when the object is destroyed. The scratch
 * registry is a directory tree under its own temporary directory, with each value stored as a file
 * in the key directory; its path is exported in KESTROW_REGISTRY_ROOT for as long as the object
 * lives. The module is loaded, searched and unloaded through dlopen, dlsym and dlclose, and open
 * descriptors are counted from /proc/self/fd.
 */
#include "exit_module/tests/test_support.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrow_test {

const char kLineEnd[] = "\n";
const char kSeparator[] = "/";
const uint32_t kMissingEntryCode = ENOENT;
const uint32_t kValueTooLargeCode = EOVERFLOW;

namespace {

// Environment variable that carries the scratch registry's root directory.
const char kRootVariable[] = "KESTROW_REGISTRY_ROOT";
const char kKeyDirectory[] = "/HKEY_LOCAL_MACHINE/SOFTWARE/Brannick/Kestrow.DLL";

// Returning 0 keeps the walk going even when a remove fails; with FTW_DEPTH a directory's entries
// come before the directory itself, so each directory is empty when it is removed.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

// Creates each prefix that ends before a '/', and then the whole path, ignoring errors such as an
// existing directory: "/a/b" makes "/a" and then "/a/b". Starting at 1 skips the empty prefix
// before a leading '/'.
void make_directories(const std::string &path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/')
            mkdir(path.substr(0, at).c_str(), 0777);
    }
}

std::string beside_executable(const char *file_name) {
    char executable[PATH_MAX] = {};
    // readlink writes no terminating zero, so the returned length bounds the string; on failure
    // the bare file name is used instead.
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0)
        return file_name;
    std::string path(executable, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + file_name;
}

}  // namespace

TempDir::TempDir() {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestrow_test_XXXXXX";
    // mkdtemp fills in the XXXXXX in place; if it fails, path_ stays empty and the destructor
    // removes nothing.
    if (mkdtemp(&pattern[0]) != nullptr)
        path_ = pattern;
}

TempDir::~TempDir() {
    if (!path_.empty())
        nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::file(const std::string &name) const {
    return path_ + "/" + name;
}

bool make_directory(const std::string &path) {
    return mkdir(path.c_str(), 0777) == 0;
}

bool remove_directory(const std::string &path) {
    return rmdir(path.c_str()) == 0;
}

int open_read_only(const std::string &path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

void close_descriptor(int descriptor) {
    close(descriptor);
}

ScratchRegistry::ScratchRegistry() {
    setenv(kRootVariable, root_.path().c_str(), 1);
}

ScratchRegistry::~ScratchRegistry() {
    unsetenv(kRootVariable);
}

void ScratchRegistry::create_key() {
    make_directories(root_.path() + kKeyDirectory);
}

void ScratchRegistry::set_log_dir(const std::string &bytes) {
    create_key();
    write_file(root_.path() + kKeyDirectory + "/LogDir", bytes);
}

void ScratchRegistry::remove_log_dir() {
    remove_value("LogDir");
}

// The value type is ignored: every value is stored as its raw bytes.
void ScratchRegistry::set_value(const std::string &name, const std::string &bytes, uint32_t) {
    create_key();
    write_file(root_.path() + kKeyDirectory + "/" + name, bytes);
}

void ScratchRegistry::remove_value(const std::string &name) {
    unlink((root_.path() + kKeyDirectory + "/" + name).c_str());
}

void ScratchRegistry::remove_key() {
    for (const char *name : {"LogDir", "MaxSize", "MaxFiles"})
        remove_value(name);
    // rmdir succeeds only if the key directory is empty after the three known values are gone.
    rmdir((root_.path() + kKeyDirectory).c_str());
}

void *load_module_beside_executable(const char *file_name) {
    return dlopen(beside_executable(file_name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void *find_export(void *module, const char *name) {
    return dlsym(module, name);
}

void unload_module(void *module) {
    dlclose(module);
}

bool module_is_loaded(const char *file_name) {
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, and it adds a
    // reference, which the dlclose below gives back.
    void *module = dlopen(beside_executable(file_name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return false;
    dlclose(module);
    return true;
}

const size_t kUnwinderSemaphoresPerLoad = 0;

// The semaphore count stays 0 here. Entries whose names start with '.' are skipped, and the one
// descriptor opendir holds is subtracted.
OpenHandles open_handles() {
    OpenHandles handles = {0, 0};
    DIR *entries = opendir("/proc/self/fd");
    if (entries == nullptr)
        return handles;
    while (dirent *entry = readdir(entries)) {
        if (entry->d_name[0] != '.')
            ++handles.others;
    }
    closedir(entries);
    --handles.others;  // the listing's own
    return handles;
}

}  // namespace kestrow_test
