#include "exit_module/log_writer.h"

#include "exit_module/log_rotation.h"
#include "platform/logfile.h"
#include "shared/text.h"

namespace kestrow {

const char kPurgePhrase[] = "Kestrow start purging file";
const char kWriteFailed[] = "Could not write to file ' %s '.";

namespace {

const char kPurgeFailed[] = "The file ' %s ' could not be purged.";
const char kPurged[] = "The file ' %s ' was purged, new id is %d.";

}  // namespace

bool is_purge_phrase(const char *message_text) {
    return message_text != nullptr && text::equal_ignoring_ascii_case(message_text, kPurgePhrase);
}

void purge_if_asked(KestrowState &state, const char *message_text, Reporter &reporter) {
    if (!is_purge_phrase(message_text))
        return;
    if (!platform::logfile_status_ok(state.log_descriptor) || !platform::logfile_truncate(state.log_descriptor)) {
        reporter.report(EventType::warning, text::format(kPurgeFailed, state.log_path.c_str()));
        return;
    }
    state.last_identifier = 0;
    state.tail = FileTail();
    state.header_owed = false;
    state.named_size = 0;
    state.log_size = 0;
    state.file_has_rows = false;
    reporter.report(EventType::information, text::format(kPurged, state.log_path.c_str(), 0));
}

namespace {

// The bytes of one write into the state's buffer: the end of a last line
// cut short, the header when asked, the row. False without memory.
bool format_write(KestrowState &state, bool with_header, uint32_t identifier, const OrlEvtMessage &message,
                  const OrlEvtAction &action, int32_t call_time) {
    RowBuffer &output = state.output;
    clear(output);
    return append_tail_mend(output, state.tail) && (!with_header || append_header(output)) &&
           append_row(output, identifier, message, action, call_time);
}

}  // namespace

void write_row(KestrowState &state, const OrlEvtMessage &message, const OrlEvtAction &action, int32_t call_time,
               bool with_header, Reporter &reporter) {
    uint32_t identifier = state.last_identifier + 1;
    with_header = with_header || state.header_owed;
    bool formatted = format_write(state, with_header, identifier, message, action, call_time);
    // A rotation reports the last identifier of the file that it moves.
    if (formatted && rotation_due(state, state.output.size, call_time)) {
        Rotation rotation = rotate_log(state, call_time, reporter);
        if (rotation == Rotation::log_lost) {
            state.last_identifier = identifier;
            ++state.identifiers_taken;
            reporter.report(EventType::warning, text::format(kWriteFailed, state.log_path.c_str()));
            return;
        }
        if (rotation == Rotation::done) {
            with_header = true;
            formatted = format_write(state, with_header, identifier, message, action, call_time);
        }
    }
    // Consumed even when the row then fails to reach the file.
    state.last_identifier = identifier;
    ++state.identifiers_taken;
    RowBuffer &output = state.output;
    size_t written = formatted ? platform::logfile_append(state.log_descriptor, output.data.get(), output.size) : 0;
    if (formatted && written == output.size) {
        state.tail = FileTail();
        state.header_owed = false;
        state.log_size += written;
        state.file_has_rows = true;
        return;
    }
    // A full disk or a size limit can take part of the bytes. The piece is
    // cut off again where possible, or else the next row begins by ending
    // its line; either way no row is glued to a piece of another. Known
    // before the warning is made, which may run out of memory.
    if (written != 0 && !platform::logfile_cut_back(state.log_descriptor, written)) {
        state.tail = tail_after(state.tail, output.data.get(), written);
        state.log_size += written;
    }
    state.header_owed = with_header;
    reporter.report(EventType::warning, text::format(kWriteFailed, state.log_path.c_str()));
}

}  // namespace kestrow
