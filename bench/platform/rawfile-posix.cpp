/*
 * Keeps the file descriptor in `system`, with -1 for no open file, so rawfile_close after a failed
 * create does nothing.
 */
#include "bench/platform/rawfile.h"

#include <fcntl.h>
#include <unistd.h>

namespace benchplatform {

bool rawfile_create(const char *path, RawFile *file) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    file->system = fd;
    return fd >= 0;
}

bool rawfile_write(RawFile file, const char *data, size_t size) {
    // A short write counts as failure; the rest is not retried.
    return write(static_cast<int>(file.system), data, size) == static_cast<ssize_t>(size);
}

void rawfile_close(RawFile *file) {
    if (file->system >= 0)
        close(static_cast<int>(file->system));
    file->system = -1;
}

}  // namespace benchplatform
