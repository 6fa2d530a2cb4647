/*
 * Keeps the registry as a directory tree on POSIX. A key is a directory opened with O_DIRECTORY,
 * and its descriptor is kept in RegistryKey::system. A value is a file read relative to that
 * descriptor with openat. Error codes are errno values.
 */
#include "platform/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace platform {

namespace {

const char kDefaultRoot[] = "/etc/registry";
const char kLocalMachine[] = "HKEY_LOCAL_MACHINE";

std::string key_directory(const char *root_variable, const char *subkey) {
    const char *root = getenv(root_variable);
    // An unset or empty variable falls back to the default root.
    std::string path = (root != nullptr && *root != '\0') ? root : kDefaultRoot;
    path += '/';
    path += kLocalMachine;
    path += '/';
    // Backslashes become slashes: root /r and subkey A\B give /r/HKEY_LOCAL_MACHINE/A/B.
    for (const char *c = subkey; *c != '\0'; ++c)
        path += (*c == '\\') ? '/' : *c;
    return path;
}

}  // namespace

static uint32_t system_open_key(const char *root_variable, const char *subkey, RegistryKey *key) {
    int fd = open(key_directory(root_variable, subkey).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return static_cast<uint32_t>(errno);
    key->system = fd;
    return 0;
}

static uint32_t system_query_value(RegistryKey key, const char *name, char *buffer, uint32_t *size, uint32_t *type) {
    int fd = openat(static_cast<int>(key.system), name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return static_cast<uint32_t>(errno);
    // One byte more than the room tells an over-long value from one that fits.
    const size_t room = *size;
    char probe;
    size_t count = 0;
    uint32_t result = 0;
    // Reads fill the buffer up to room, then ask for one byte into probe. Any byte there pushes
    // count past room and fails with EOVERFLOW. Example: room 4 with a 4-byte file ends at count 4
    // on a zero read, while a 5-byte file reaches count 5.
    for (;;) {
        char *target = count < room ? buffer + count : &probe;
        size_t wanted = count < room ? room - count : 1;
        ssize_t got = read(fd, target, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = static_cast<uint32_t>(errno);
            break;
        }
        if (got == 0)
            break;
        count += static_cast<size_t>(got);
        if (count > room) {
            result = EOVERFLOW;
            break;
        }
    }
    close(fd);
    // size and type are written only on success.
    if (result == 0) {
        *size = static_cast<uint32_t>(count);
        if (type != nullptr)
            *type = kRegistryString;
    }
    return result;
}

bool registry_entry_missing(uint32_t code) {
    return code == ENOENT;
}

static void system_close_key(RegistryKey key) {
    if (key.system >= 0)
        close(static_cast<int>(key.system));
}

const RegistryCalls kSystemRegistryCalls = {system_open_key, system_query_value, system_close_key};

RegistryCalls g_registry_calls = kSystemRegistryCalls;

}  // namespace platform
