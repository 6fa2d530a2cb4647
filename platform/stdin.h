// Standard input as raw bytes: reads that wait for input, and what the
// platform's text mode makes of them.
#ifndef PLATFORM_STDIN_H
#define PLATFORM_STDIN_H

#include <stddef.h>
#include <stdint.h>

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

// Waits until it has read up to `capacity` raw bytes: the count, 0 at the
// end of the input, -1 on an error, with the system's error code in
// *error. Input that is not there yet is waited for, also where the
// descriptor or pipe was left non-blocking by whoever started the program
// (POSIX: EAGAIN; Win32: a pipe in no-wait mode): waiting for the operator
// is a reader's normal state, and the worker's idle restart goes on beside
// it. A pipe whose writer has gone is the end of the input.
long stdin_read(char *buffer, size_t capacity, uint32_t *error);

}  // namespace platform

#endif
