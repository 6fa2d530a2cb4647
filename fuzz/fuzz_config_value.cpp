// The text taken from the LogDir value, for any value bytes: directly, and
// after the value has been stored in the configuration store and read back
// with the room the opening sequence offers. Model: a value of n bytes gives
// its first n - 1 bytes, ending earlier at the first zero byte; a value of no
// bytes gives the empty text. A value larger than the room is not read.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "exit_module/log_opening.h"
#include "fuzz/chunking.h"
#include "platform/registry.h"

namespace {

std::string g_value_file;

std::string model_text(const char *value, size_t size) {
    if (size == 0)
        return std::string();
    std::string text(value, size - 1);
    return text.substr(0, text.find('\0'));
}

// A store of its own under the temporary directory, with the key made.
void make_store() {
    char root[] = "/tmp/fuzz_config_value.XXXXXX";
    if (mkdtemp(root) == nullptr)
        fuzz::fail("no temporary directory for the configuration store");
    setenv("KESTROW_REGISTRY_ROOT", root, 1);
    std::string path = root;
    for (const char *part : {"HKEY_LOCAL_MACHINE", "SOFTWARE", "Brannick", "Kestrow.DLL"}) {
        path += '/';
        path += part;
        mkdir(path.c_str(), 0700);
    }
    g_value_file = path + '/' + kestrow::kLogDirValueName;
}

// A fresh file each time: rewriting a file in place makes some file systems
// push it to the disk at every close.
void store_value(const char *value, size_t size) {
    unlink(g_value_file.c_str());
    FILE *file = fopen(g_value_file.c_str(), "wb");
    fuzz::check(file != nullptr, "cannot write the value");
    fuzz::check(fwrite(value, 1, size, file) == size, "cannot write the value");
    fclose(file);
}

void check_read_back(const char *value, size_t size) {
    store_value(value, size);
    platform::RegistryKey key;
    fuzz::check(platform::registry_open_key(kestrow::kRegistryRootVariable, kestrow::kKestrowKey, &key) == 0,
                "cannot open the key");
    char room[kestrow::kRegistryValueRoom];
    uint32_t got = sizeof room;
    uint32_t code = platform::registry_query_value(key, kestrow::kLogDirValueName, room, &got);
    platform::registry_close_key(key);
    if (size > sizeof room) {
        fuzz::check(code != 0, "a value larger than the room was read");
        return;
    }
    fuzz::check(code == 0, "a value that fits was not read");
    fuzz::check(got == size && std::string(room, got) == std::string(value, size), "the value read back differs");
    std::string text = kestrow::text_from_value(room, got);
    fuzz::check(text == model_text(value, size), "the text of the value read back differs from the model");
    fuzz::check(text.size() < kestrow::kRegistryValueRoom, "the text is longer than 253 characters");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    make_store();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly the value's bytes on the heap, so that reading one more is caught.
    std::vector<char> value(reinterpret_cast<const char *>(data), reinterpret_cast<const char *>(data) + size);
    std::string text = kestrow::text_from_value(value.data(), value.size());
    fuzz::check(text == model_text(value.data(), value.size()), "the text differs from the model");
    check_read_back(value.data(), value.size());
    return 0;
}
