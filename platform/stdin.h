// Standard input as raw bytes: blocking reads, and what the platform's text
// mode makes of them.
#ifndef PLATFORM_STDIN_H
#define PLATFORM_STDIN_H

#include <stddef.h>

namespace platform {

// The platform's end-of-input keys at an interactive console, as the banner
// names them: "Ctrl-Z and newline" (Windows), "Ctrl-D" (POSIX).
extern const char kEndOfInputKeys[];

// How much one read of standard input asks for: POSIX, a pipe's whole
// capacity; Win32, 16 KiB, small enough for a console read.
extern const size_t kStdinBlockSize;

// Whether byte 0x1A ends the input. Win32: in a file or a pipe it does, as
// in the C runtime's text mode; at a console it is data, and the console's
// own end-of-input keys end the input (a read then gives nothing). POSIX:
// never. Asked once, before the first read.
bool stdin_ctrl_z_ends_input();

// Blocks until it has read up to `capacity` raw bytes: the count, 0 at the
// end of the input, -1 on an error (which also ends the input).
long stdin_read(char *buffer, size_t capacity);

}  // namespace platform

#endif
