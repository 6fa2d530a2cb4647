// Writing the log file: the purge that empties it, and each call's header
// and row, formatted by row_format.h and handed to the file in one write.
#ifndef EXIT_MODULE_LOG_WRITER_H
#define EXIT_MODULE_LOG_WRITER_H

#include <stddef.h>
#include <stdint.h>

#include "exit_module/kestrow_state.h"
#include "shared/event_reporter.h"
#include "shared/evt_action.h"
#include "shared/evt_message.h"

namespace kestrow {

extern const char kPurgePhrase[];  // "Kestrow start purging file"
extern const char kWriteFailed[];  // "Could not write to file ' %s '."

// Whether `text` is the purge phrase, letters A to Z matching their lower
// case; an absent text never is.
bool is_purge_phrase(const char *text);

// Empties the file when the message text is the purge phrase; on success
// the last identifier becomes 0. Failures leave file and identifier as they
// were and are reported.
void purge_if_asked(KestrowState &state, const char *message_text, Reporter &reporter);

// Advances the last identifier, then writes to the log in one write: the
// end of a last line cut short, the header when `with_header` (or when the
// last header failed to reach the file), and the row with its line end. A
// write that fails is reported once; its identifier stays consumed, and a
// piece of it left in the file is cut off again or, failing that, ended by
// the next write.
void write_row(KestrowState &state, const OrlEvtMessage &message, const OrlEvtAction &action, int32_t call_time,
               bool with_header, Reporter &reporter);

}  // namespace kestrow

#endif
