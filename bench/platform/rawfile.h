// A file written with one system call per write and no buffering of ours:
// the reference that the exit module's row writer is measured against.
#ifndef BENCH_PLATFORM_RAWFILE_H
#define BENCH_PLATFORM_RAWFILE_H

#include <stddef.h>
#include <stdint.h>

namespace benchplatform {

struct RawFile {
    intptr_t system = -1;
};

// Creates or empties `path` and opens it for appending.
bool rawfile_create(const char *path, RawFile *file);
// One write(2) / WriteFile of the bytes.
bool rawfile_write(RawFile file, const char *data, size_t size);
void rawfile_close(RawFile *file);

}  // namespace benchplatform

#endif
