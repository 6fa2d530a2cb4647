// Rotation of the log by size. With MaxSize set beside LogDir, a row that
// would take kestrow.txt past it first moves the file to kestrow.1.txt (the
// older ones to kestrow.2.txt and on, keeping MaxFiles of them) and goes
// into a new kestrow.txt, under a new header, with the identifiers going on.
#ifndef EXIT_MODULE_LOG_ROTATION_H
#define EXIT_MODULE_LOG_ROTATION_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "exit_module/kestrow_state.h"
#include "platform/registry.h"
#include "shared/event_reporter.h"

namespace kestrow {

extern const char kMaxSizeValueName[];   // "MaxSize"
extern const char kMaxFilesValueName[];  // "MaxFiles"
const uint32_t kMostOlderFiles = 999;
// After a rotation that failed, the next try comes no sooner than this.
const int32_t kRotationRetryPause = 60;

enum class NumberValue { absent, valid, invalid };

// A whole number from a configuration value of `size` bytes and registry
// kind `type`: a DWORD (4 bytes) or QWORD (8 bytes) as it is; a string as
// decimal digits, ending at its first zero byte, with spaces, tabs and line
// ends allowed around them. Anything else, or a number beyond 64 bits, is
// invalid.
NumberValue number_from_value(const char *bytes, size_t size, uint32_t type, uint64_t *number);

// Reads MaxSize and MaxFiles from the open configuration key into the
// state. Rotation is off when MaxSize is absent or 0, and when either value
// is invalid (MaxFiles must be 1 to kMostOlderFiles), which is reported.
void read_rotation_settings(KestrowState &state, platform::RegistryKey key, Reporter &reporter);

// The name of the older file `number` beside the log: kestrow.<number>.txt.
std::string older_file_path(const std::string &log_path, uint32_t number);

// The highest identifier in kestrow.1.txt, the newest older file; 0 when it
// cannot be read. Where the log holds no row yet, numbering goes on from it.
uint32_t newest_older_file_identifier(const std::string &log_path);

// Whether a write of `bytes` must go into a new file: rotation is on, the
// log holds a row, the write would take it past MaxSize, and no rotation
// failed within the last kRotationRetryPause seconds.
bool rotation_due(KestrowState &state, size_t bytes, int32_t call_time);

enum class Rotation {
    not_done,  // the log is as it was (a failure is reported once)
    done,      // the log is a new file: the next write gets the header
    log_lost,  // the log could not be opened again: closed, retried later
};

// Moves the log to kestrow.1.txt and opens a new kestrow.txt. Where the
// open log cannot be moved (Windows), it is closed first and opened again.
Rotation rotate_log(KestrowState &state, int32_t call_time, Reporter &reporter);

}  // namespace kestrow

#endif
