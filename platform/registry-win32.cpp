/*
 * Reads the Windows registry under HKEY_LOCAL_MACHINE. The handle from RegOpenKeyExA is kept as an
 * integer in RegistryKey::system, and error codes are the registry's own.
 */
#include "platform/registry.h"

#include <windows.h>

namespace platform {

namespace {
// The standard read right with value query, subkey enumeration and notify.
const REGSAM kKeyRead = 0x20019;
}  // namespace

// The root variable is ignored here, since no directory tree is involved.
static uint32_t system_open_key(const char *, const char *subkey, RegistryKey *key) {
    HKEY handle = nullptr;
    LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, kKeyRead, &handle);
    if (result != ERROR_SUCCESS)
        return static_cast<uint32_t>(result);
    key->system = reinterpret_cast<intptr_t>(handle);
    return 0;
}

static uint32_t system_query_value(RegistryKey key, const char *name, char *buffer, uint32_t *size, uint32_t *type) {
    DWORD kind = 0;
    // bytes goes in as the room and comes back as the value's length. A value too large gives
    // ERROR_MORE_DATA and leaves *size unchanged.
    DWORD bytes = *size;
    LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key.system), name, nullptr, &kind,
                                   reinterpret_cast<BYTE *>(buffer), &bytes);
    if (result != ERROR_SUCCESS)
        return static_cast<uint32_t>(result);
    *size = bytes;
    if (type != nullptr)
        *type = kind;
    return 0;
}

bool registry_entry_missing(uint32_t code) {
    return code == ERROR_FILE_NOT_FOUND;
}

static void system_close_key(RegistryKey key) {
    RegCloseKey(reinterpret_cast<HKEY>(key.system));
}

const RegistryCalls kSystemRegistryCalls = {system_open_key, system_query_value, system_close_key};

RegistryCalls g_registry_calls = kSystemRegistryCalls;

}  // namespace platform
