#include "tests/faults/brisko/matrix_files.h"

#include <fcntl.h>
#include <unistd.h>

namespace matrix {

void append_to(const char *path, const char *data, size_t size) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, data, size) < 0) {
        // The driver finds the line missing.
    }
    close(fd);
}

}  // namespace matrix
