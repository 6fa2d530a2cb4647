// The local machine's configuration store: keys holding named values.
//
// Windows: the registry under HKEY_LOCAL_MACHINE. POSIX has no registry;
// the same keys and values live in a directory tree: the root is the
// directory named by an environment variable that the caller names, else
// /etc/registry; a key "A\B\C" is the directory
// <root>/HKEY_LOCAL_MACHINE/A/B/C and a value is a file in it whose bytes
// are the value's bytes.
#ifndef PLATFORM_REGISTRY_H
#define PLATFORM_REGISTRY_H

#include <stdint.h>

namespace platform {

struct RegistryKey {
    intptr_t system = -1;
};

// Kinds of value, numbered as the Windows registry numbers them. The POSIX
// tree records no kind: every value there is reported as a string.
const uint32_t kRegistryString = 1;        // REG_SZ
const uint32_t kRegistryExpandString = 2;  // REG_EXPAND_SZ
const uint32_t kRegistryDword = 4;         // REG_DWORD, little-endian
const uint32_t kRegistryQword = 11;        // REG_QWORD, little-endian

// The store's calls to the system, one entry each, which the functions
// below go through: the system's own (kSystemRegistryCalls) unless a test
// has put others in, to fail any of them at any call. The entries are
// those of the functions below, by the same names.
struct RegistryCalls {
    uint32_t (*open_key)(const char *root_variable, const char *subkey, RegistryKey *key);
    uint32_t (*query_value)(RegistryKey key, const char *name, char *buffer, uint32_t *size, uint32_t *type);
    void (*close_key)(RegistryKey key);
};

extern const RegistryCalls kSystemRegistryCalls;

// The calls that the functions below make. Changed by a test's set-up only,
// while no other thread reads the store.
extern RegistryCalls g_registry_calls;

// Opens a key of the local machine for reading (access mask 0x20019 on
// Windows). `root_variable` names the environment variable that holds the
// directory tree's root on POSIX; Windows does not read it. 0, or the
// system's error code for the failure.
inline uint32_t registry_open_key(const char *root_variable, const char *subkey, RegistryKey *key) {
    return g_registry_calls.open_key(root_variable, subkey, key);
}

// Reads a value's bytes, whatever its type. `*size` holds the room on entry
// and the value's byte count on success; `*type`, when asked for, the
// value's kind. 0, or the system's error code (a value larger than the room
// fails: ERROR_MORE_DATA, EOVERFLOW).
inline uint32_t registry_query_value(RegistryKey key, const char *name, char *buffer, uint32_t *size,
                                     uint32_t *type = nullptr) {
    return g_registry_calls.query_value(key, name, buffer, size, type);
}

// Whether an error code of the calls above means that the key or value
// does not exist.
bool registry_entry_missing(uint32_t code);

inline void registry_close_key(RegistryKey key) {
    g_registry_calls.close_key(key);
}

}  // namespace platform

#endif
