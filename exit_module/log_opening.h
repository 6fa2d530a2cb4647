// Locating, opening and numbering the log file, with the retry back-off.
#ifndef EXIT_MODULE_LOG_OPENING_H
#define EXIT_MODULE_LOG_OPENING_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "exit_module/kestrow_state.h"
#include "shared/event_reporter.h"

namespace kestrow {

extern const char kKestrowKey[];       // "SOFTWARE\\Brannick\\Kestrow.DLL"
extern const char kLogDirValueName[];  // "LogDir"
extern const char kLogFileName[];      // "kestrow.txt"
// Where the configuration store is a directory tree (POSIX), the
// environment variable that names its root.
extern const char kRegistryRootVariable[];  // "KESTROW_REGISTRY_ROOT"
const uint32_t kRegistryValueRoom = 254;

// The longest pause between two attempts: a cause mended (a share come up,
// LogDir set late) brings the rows back within five minutes.
const int32_t kLongestRetryPause = 300;

// True when no attempt may be made at `call_time`: a failure has been
// counted and the retry-at time has not passed yet. A retry-at time more
// than `longest_pause` ahead can only mean that the clock was set back
// since it was set: that wait is not kept.
bool retry_gate_closed(const KestrowState &state, int32_t call_time, int32_t longest_pause = kLongestRetryPause);

// "Could not open file ' <path> '. The error was: <reason>."
extern const char kFileOpenFailed[];

// Counts one failure and moves the retry-at time to
// first-call time + failure count * (call time - first-call time),
// computed in 64 bits and kept within the 32-bit time range, but no later
// than lets an attempt through `longest_pause` seconds after this one.
void schedule_retry(KestrowState &state, int32_t call_time, int32_t longest_pause = kLongestRetryPause);

// The text of a LogDir value of `size` bytes: its first size - 1 bytes,
// ending earlier at a zero byte; empty for a value of no bytes.
std::string text_from_value(const char *value, size_t size);

// Whether the log is open: its descriptor is set.
inline bool log_is_open(const KestrowState &state) {
    return state.log_descriptor >= 0;
}

// Opens the log path: the descriptor, or -1 after reporting the failure
// with the C library's text for its error number.
int open_log_path(const std::string &path, Reporter &reporter);

// Makes `descriptor`, just opened on the log path, the log: reads it once
// for its last identifier (never lowering the one held) and how it ends,
// and notes its length. When it holds no row and `numbered_on_from_older`,
// the identifier goes on from kestrow.1.txt. A file without a row whose
// numbering goes on owes the header to its first row. False when the log
// could not be read whole: the last identifier may then be too low.
bool take_opened_file(KestrowState &state, int descriptor, int32_t call_time, bool numbered_on_from_older);

// One attempt to read LogDir (and the rotation settings beside it), open
// the log file and recover the last identifier: with rotation on, from
// kestrow.1.txt when the log holds no row. Reports every outcome; leaves
// the log open on success.
void attempt_log_open(KestrowState &state, int32_t call_time, Reporter &reporter);

// While the log is open, once per second of call time: when the open file
// has lost its name (deleted, or another file renamed onto it), opens the
// log path anew and copies over the rows written since the last check, so
// that none is lost with the old file. Costs one status query per second.
void follow_log_name(KestrowState &state, int32_t call_time, Reporter &reporter);

// The opening sequence of one call after the first-call time has been set:
// true when the log is open and the call goes on to write its row.
bool ensure_log_open(KestrowState &state, int32_t call_time, Reporter &reporter);

// Closes the log, when open, as the module is unloaded.
void close_log(KestrowState &state);

}  // namespace kestrow

#endif
