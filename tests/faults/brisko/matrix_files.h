// Appending a line to a file without the C runtime's stream locks, for the
// fault matrix's Brisko: a thread of it may be stopped by force anywhere,
// and a lock it left taken would hold up the others.
#ifndef TESTS_FAULTS_BRISKO_MATRIX_FILES_H
#define TESTS_FAULTS_BRISKO_MATRIX_FILES_H

#include <stddef.h>

namespace matrix {

// Appends `size` bytes to the file at `path` (made if missing), in one write.
void append_to(const char *path, const char *data, size_t size);

}  // namespace matrix

#endif
