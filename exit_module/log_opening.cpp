#include "exit_module/log_opening.h"

#include <errno.h>
#include <limits.h>

#include <memory>
#include <new>

#include "exit_module/id_scan.h"
#include "exit_module/log_rotation.h"
#include "exit_module/log_writer.h"
#include "platform/logfile.h"
#include "platform/registry.h"
#include "platform/syserror.h"
#include "shared/text.h"

namespace kestrow {

const char kKestrowKey[] = "SOFTWARE\\Brannick\\Kestrow.DLL";
const char kLogDirValueName[] = "LogDir";
const char kLogFileName[] = "kestrow.txt";
const char kRegistryRootVariable[] = "KESTROW_REGISTRY_ROOT";
const char kFileOpenFailed[] = "Could not open file ' %s '. The error was: %s.";

namespace {

const char kKeyOpenFailed[] = "Error opening key %s.The error is %s";
const char kValueReadFailed[] = "Error getting registry value %s\\%s.The error is %s";
const char kLogOpened[] = "The file ' %s ' was opened, last id was %lu.";

const size_t kCopyBlockSize = 1 << 16;

int32_t clamp_to_time(int64_t value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Reads LogDir afresh; a non-empty text replaces the log path. Failures are
// reported and scheduled; the open that follows uses whatever path there is.
void read_log_directory(KestrowState &state, int32_t call_time, Reporter &reporter) {
    platform::RegistryKey key;
    uint32_t code = platform::registry_open_key(kRegistryRootVariable, kKestrowKey, &key);
    if (code != 0) {
        reporter.report(EventType::warning,
                        text::format(kKeyOpenFailed, kKestrowKey, platform::system_error_text(code).c_str()));
        schedule_retry(state, call_time);
        return;
    }
    char value[kRegistryValueRoom];
    uint32_t size = kRegistryValueRoom;
    code = platform::registry_query_value(key, kLogDirValueName, value, &size);
    if (code != 0) {
        reporter.report(EventType::warning, text::format(kValueReadFailed, kKestrowKey, kLogDirValueName,
                                                         platform::system_error_text(code).c_str()));
        schedule_retry(state, call_time);
    } else {
        state.directory_text = text_from_value(value, size);
        if (!state.directory_text.empty())
            state.log_path = state.directory_text + platform::kPathSeparator + kLogFileName;
    }
    read_rotation_settings(state, key, reporter);
    platform::registry_close_key(key);
}

void note_name_check(KestrowState &state, int32_t call_time) {
    state.name_checked_at = call_time;
    platform::LogfileLink link;
    state.named_size = platform::logfile_link(state.log_descriptor, &link) ? link.size : 0;
}

// Appends the old file's bytes from `from` to its end to the new file,
// tracking how the new file ends. False when a write fell short.
bool copy_rows_since(int old_descriptor, uint64_t from, int new_descriptor, FileTail &tail) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlockSize]);
    if (!block)
        return false;
    for (uint64_t offset = from;;) {
        long got = platform::logfile_read_at(old_descriptor, offset, block.get(), kCopyBlockSize);
        if (got <= 0)
            return true;
        size_t size = static_cast<size_t>(got);
        size_t written = platform::logfile_append(new_descriptor, block.get(), size);
        tail = tail_after(tail, block.get(), written);
        if (written != size)
            return false;
        offset += size;
    }
}

// The open file has lost its name (deleted, or another file renamed onto
// it), so rows written to it are lost with it. The log path is opened anew;
// the rows written since the last check that found the name, which the old
// file still holds, are copied over, and rows go on into the new file with
// the identifiers going on. While the path cannot be opened (its directory
// removed too), rows go on into the old file and are copied once it can.
void reopen_lost_log(KestrowState &state, int32_t call_time, Reporter &reporter) {
    int descriptor = open_log_path(state.log_path, reporter);
    if (descriptor < 0)
        return;
    FileTail tail;
    uint32_t found = scan_identifiers(descriptor, state.last_identifier, &tail);
    platform::LogfileLink fresh;
    bool fresh_is_empty = platform::logfile_link(descriptor, &fresh) && fresh.size == 0;

    // Rows from the middle of the old file need a header above them in an
    // empty new one; copied from the start, they bring the old header along.
    RowBuffer &prefix = state.output;
    clear(prefix);
    bool header_first = fresh_is_empty && state.named_size != 0;
    bool prefixed = header_first ? append_header(prefix) : append_tail_mend(prefix, tail);
    bool copied = prefixed && platform::logfile_append(descriptor, prefix.data.get(), prefix.size) == prefix.size;
    if (copied) {
        tail = FileTail();
        copied = copy_rows_since(state.log_descriptor, state.named_size, descriptor, tail);
    }
    if (!copied)
        reporter.report(EventType::warning, text::format(kWriteFailed, state.log_path.c_str()));

    platform::logfile_close(state.log_descriptor);
    state.log_descriptor = descriptor;
    state.last_identifier = found;
    state.tail = tail;
    note_name_check(state, call_time);
    if (!platform::logfile_size(descriptor, &state.log_size))
        state.log_size = 0;
    // What was copied is rows: only an empty file is without one.
    state.file_has_rows = state.log_size != 0;
    // Nothing reached an empty new file: the next row brings the header.
    state.header_owed = state.named_size == 0;
    reporter.report(EventType::information, text::format(kLogOpened, state.log_path.c_str(),
                                                         static_cast<unsigned long>(state.last_identifier)));
}

}  // namespace

int open_log_path(const std::string &path, Reporter &reporter) {
    int error_number = 0;
    int descriptor = platform::logfile_open(path.c_str(), &error_number);
    if (descriptor < 0)
        reporter.report(EventType::warning, text::format(kFileOpenFailed, path.c_str(),
                                                         platform::logfile_error_text(error_number).c_str()));
    return descriptor;
}

bool take_opened_file(KestrowState &state, int descriptor, int32_t call_time, bool numbered_on_from_older) {
    state.log_descriptor = descriptor;
    bool read_whole = false;
    uint32_t found = scan_identifiers(descriptor, 0, &state.tail, &read_whole);
    state.file_has_rows = found != 0;
    // A log without a row after a rotation (the process ended before the
    // new file's first row, or that row failed): numbering goes on from the
    // newest older file, so that no identifier is given twice. A purge
    // writes its own row 00000001 under the emptied file's header, so a
    // file it emptied is found numbered and counts on from there.
    if (!state.file_has_rows && numbered_on_from_older)
        found = newest_older_file_identifier(state.log_path);
    if (found > state.last_identifier)
        state.last_identifier = found;
    state.header_owed = !state.file_has_rows && state.last_identifier != 0;
    if (!platform::logfile_size(descriptor, &state.log_size))
        state.log_size = 0;
    note_name_check(state, call_time);
    return read_whole;
}

bool retry_gate_closed(const KestrowState &state, int32_t call_time, int32_t longest_pause) {
    const int64_t wait = static_cast<int64_t>(state.retry_at_time) - call_time;
    return state.failure_count != 0 && wait >= 0 && wait < longest_pause;
}

void schedule_retry(KestrowState &state, int32_t call_time, int32_t longest_pause) {
    if (state.failure_count < INT32_MAX)
        ++state.failure_count;
    int64_t elapsed = static_cast<int64_t>(call_time) - state.first_call_time;
    int64_t growing = state.first_call_time + state.failure_count * elapsed;
    // The gate opens once the call time is past the retry-at time.
    int64_t capped = static_cast<int64_t>(call_time) + longest_pause - 1;
    state.retry_at_time = clamp_to_time(growing < capped ? growing : capped);
}

std::string text_from_value(const char *value, size_t size) {
    if (size == 0)
        return std::string();
    size_t length = 0;
    while (length < size - 1 && value[length] != '\0')
        ++length;
    return std::string(value, length);
}

void attempt_log_open(KestrowState &state, int32_t call_time, Reporter &reporter) {
    read_log_directory(state, call_time, reporter);

    // The open is the whole of it: rows go out through the descriptor in
    // one write each, so no stream is made over it, and no failure to make
    // one can follow a successful open.
    int descriptor = open_log_path(state.log_path, reporter);
    if (descriptor < 0) {
        state.log_descriptor = -1;
        schedule_retry(state, call_time);
        return;
    }
    // Numbered from a file read only in part, rows would take identifiers
    // that the file already holds: the file counts as not opened.
    if (!take_opened_file(state, descriptor, call_time, state.max_size != 0)) {
        close_log(state);
        reporter.report(EventType::warning, text::format(kFileOpenFailed, state.log_path.c_str(),
                                                         platform::logfile_error_text(EIO).c_str()));
        schedule_retry(state, call_time);
        return;
    }
    reporter.report(EventType::information, text::format(kLogOpened, state.log_path.c_str(),
                                                         static_cast<unsigned long>(state.last_identifier)));
}

void follow_log_name(KestrowState &state, int32_t call_time, Reporter &reporter) {
    if (call_time == state.name_checked_at)
        return;
    state.name_checked_at = call_time;
    platform::LogfileLink link;
    if (!platform::logfile_link(state.log_descriptor, &link))
        return;
    if (link.named) {
        state.named_size = link.size;
        return;
    }
    reopen_lost_log(state, call_time, reporter);
}

bool ensure_log_open(KestrowState &state, int32_t call_time, Reporter &reporter) {
    if (log_is_open(state)) {
        follow_log_name(state, call_time, reporter);
        return true;
    }
    if (retry_gate_closed(state, call_time))
        return false;
    attempt_log_open(state, call_time, reporter);
    return log_is_open(state);
}

void close_log(KestrowState &state) {
    if (!log_is_open(state))
        return;
    platform::logfile_close(state.log_descriptor);
    state.log_descriptor = -1;
}

}  // namespace kestrow
