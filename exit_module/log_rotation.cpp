#include "exit_module/log_rotation.h"

#include <string.h>

#include "exit_module/id_scan.h"
#include "exit_module/log_opening.h"
#include "exit_module/log_writer.h"
#include "platform/logfile.h"
#include "platform/syserror.h"
#include "shared/text.h"

namespace kestrow {

const char kMaxSizeValueName[] = "MaxSize";
const char kMaxFilesValueName[] = "MaxFiles";

namespace {

const char kInvalidValue[] = "The registry value %s\\%s is not valid; the log file is not rotated.";
const char kNotMoved[] = "Could not move file ' %s ' to ' %s '. The error was: %s. Rows go on into ' %s '.";
const char kRotated[] = "The file ' %s ' was moved to ' %s ', last id was %lu.";

const uint32_t kNumberRoom = 64;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

NumberValue number_from_text(const char *bytes, size_t size, uint64_t *number) {
    const char *end = static_cast<const char *>(memchr(bytes, '\0', size));
    size_t length = end != nullptr ? static_cast<size_t>(end - bytes) : size;
    size_t from = 0;
    while (from < length && is_blank(bytes[from]))
        ++from;
    while (length > from && is_blank(bytes[length - 1]))
        --length;
    if (from == length)
        return NumberValue::invalid;
    uint64_t value = 0;
    for (size_t at = from; at < length; ++at) {
        char c = bytes[at];
        if (c < '0' || c > '9')
            return NumberValue::invalid;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return NumberValue::invalid;
        value = value * 10 + digit;
    }
    *number = value;
    return NumberValue::valid;
}

uint64_t little_endian(const char *bytes, size_t size) {
    uint64_t value = 0;
    for (size_t at = size; at > 0; --at)
        value = (value << 8) | static_cast<unsigned char>(bytes[at - 1]);
    return value;
}

NumberValue read_number(platform::RegistryKey key, const char *name, uint64_t *number) {
    char value[kNumberRoom];
    uint32_t size = kNumberRoom;
    uint32_t type = 0;
    uint32_t code = platform::registry_query_value(key, name, value, &size, &type);
    if (code != 0)
        return platform::registry_entry_missing(code) ? NumberValue::absent : NumberValue::invalid;
    return number_from_value(value, size, type, number);
}

void report_invalid(const char *name, Reporter &reporter) {
    reporter.report(EventType::warning, text::format(kInvalidValue, kKestrowKey, name));
}

// Frees the name kestrow.1.txt for the log: the older files move one number
// up, as far as the first free number; the oldest kept is replaced when
// none is free. Stopping at a free number means that rotations which fail
// after this step push nothing further along. 0, or the error code of the
// move that failed, with its names in `from` and `to`.
uint32_t free_newest_older_name(const KestrowState &state, std::string *from, std::string *to) {
    uint32_t free_number = 1;
    while (free_number < state.max_files &&
           platform::logfile_exists(older_file_path(state.log_path, free_number).c_str()))
        ++free_number;
    for (uint32_t number = free_number; number > 1; --number) {
        *from = older_file_path(state.log_path, number - 1);
        *to = older_file_path(state.log_path, number);
        uint32_t code = platform::logfile_move(from->c_str(), to->c_str());
        if (code != 0)
            return code;
    }
    return 0;
}

// The system's text without the line end and full stop that Windows adds.
std::string error_text_in_sentence(uint32_t code) {
    std::string text = platform::system_error_text(code);
    while (!text.empty() && (is_blank(text.back()) || text.back() == '.'))
        text.pop_back();
    return text;
}

void report_not_moved(KestrowState &state, int32_t call_time, const std::string &from, const std::string &to,
                      uint32_t code, Reporter &reporter) {
    state.rotation_failed_at = call_time;
    if (state.rotation_failing)
        return;
    state.rotation_failing = true;
    reporter.report(EventType::warning, text::format(kNotMoved, from.c_str(), to.c_str(),
                                                     error_text_in_sentence(code).c_str(), state.log_path.c_str()));
}

// The log cannot be opened again: it is left closed, and the opening
// sequence takes over at the calls that the retry gate lets through.
Rotation lose_log(KestrowState &state, int32_t call_time) {
    state.log_descriptor = -1;
    schedule_retry(state, call_time);
    return Rotation::log_lost;
}

}  // namespace

NumberValue number_from_value(const char *bytes, size_t size, uint32_t type, uint64_t *number) {
    switch (type) {
    case platform::kRegistryDword:
    case platform::kRegistryQword:
        if (size != (type == platform::kRegistryDword ? 4u : 8u))
            return NumberValue::invalid;
        *number = little_endian(bytes, size);
        return NumberValue::valid;
    case platform::kRegistryString:
    case platform::kRegistryExpandString:
        return number_from_text(bytes, size, number);
    default:
        return NumberValue::invalid;
    }
}

void read_rotation_settings(KestrowState &state, platform::RegistryKey key, Reporter &reporter) {
    state.max_size = 0;
    state.max_files = 1;
    uint64_t max_size = 0;
    NumberValue size_value = read_number(key, kMaxSizeValueName, &max_size);
    if (size_value == NumberValue::invalid)
        report_invalid(kMaxSizeValueName, reporter);
    if (size_value != NumberValue::valid || max_size == 0)
        return;
    uint64_t max_files = 1;
    NumberValue files_value = read_number(key, kMaxFilesValueName, &max_files);
    if (files_value == NumberValue::invalid || max_files < 1 || max_files > kMostOlderFiles) {
        report_invalid(kMaxFilesValueName, reporter);
        return;
    }
    state.max_size = max_size;
    state.max_files = static_cast<uint32_t>(max_files);
}

std::string older_file_path(const std::string &log_path, uint32_t number) {
    // The log path ends with "kestrow.txt": the number goes before "txt".
    const size_t kExtension = 3;
    std::string base = log_path.substr(0, log_path.size() >= kExtension ? log_path.size() - kExtension : 0);
    return base + std::to_string(number) + ".txt";
}

uint32_t newest_older_file_identifier(const std::string &log_path) {
    int descriptor = platform::logfile_open_to_read(older_file_path(log_path, 1).c_str());
    if (descriptor < 0)
        return 0;
    uint32_t identifier = scan_identifiers(descriptor, 0);
    platform::logfile_close(descriptor);
    return identifier;
}

bool rotation_due(KestrowState &state, size_t bytes, int32_t call_time) {
    if (state.max_size == 0 || !state.file_has_rows)
        return false;
    if (state.rotation_failing) {
        int64_t since = static_cast<int64_t>(call_time) - state.rotation_failed_at;
        if (since >= 0 && since < kRotationRetryPause)
            return false;
    }
    if (state.log_size + bytes <= state.max_size)
        return false;
    // Other writers may have added to the file or cut it: the decision is
    // taken on its real length.
    uint64_t real_size = 0;
    if (platform::logfile_size(state.log_descriptor, &real_size))
        state.log_size = real_size;
    return state.log_size + bytes > state.max_size;
}

Rotation rotate_log(KestrowState &state, int32_t call_time, Reporter &reporter) {
    std::string from;
    std::string to;
    uint32_t code = free_newest_older_name(state, &from, &to);
    if (code != 0) {
        report_not_moved(state, call_time, from, to, code, reporter);
        return Rotation::not_done;
    }

    const std::string older = older_file_path(state.log_path, 1);
    const bool closed_to_move = !platform::kLogfileMovableWhileOpen;
    if (closed_to_move)
        platform::logfile_close(state.log_descriptor);
    code = platform::logfile_move(state.log_path.c_str(), older.c_str());
    if (code != 0) {
        if (closed_to_move) {
            // The same file again: its length, tail and rows are as known.
            state.log_descriptor = open_log_path(state.log_path, reporter);
            if (state.log_descriptor < 0)
                return lose_log(state, call_time);
        }
        report_not_moved(state, call_time, state.log_path, older, code, reporter);
        return Rotation::not_done;
    }

    int descriptor = open_log_path(state.log_path, reporter);
    if (!closed_to_move)
        platform::logfile_close(state.log_descriptor);
    if (descriptor < 0)
        return lose_log(state, call_time);
    // The identifier held goes on whatever the new file's read gives: the
    // new file was just made.
    take_opened_file(state, descriptor, call_time, false);
    state.rotation_failing = false;
    reporter.report(EventType::information, text::format(kRotated, state.log_path.c_str(), older.c_str(),
                                                         static_cast<unsigned long>(state.last_identifier)));
    return Rotation::done;
}

}  // namespace kestrow
