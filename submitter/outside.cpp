#include "submitter/outside.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/guard.h"
#include "platform/stdin.h"

namespace brisko {

// `send` is left to the program's main, which binds the client library:
// the parts of Brisko that its unit tests link need no client library.
Outside &outside() {
    static Outside table = {
        platform::stdin_read,
        platform::write_stdout,
        platform::write_stderr,
        platform::eventlog_write,
        platform::thread_start,
        platform::thread_stop,
        platform::ticks_ms,
        platform::pause_ms,
        platform::guard_clock_ms,
        platform::guard_pause_ms,
        nullptr,
    };
    return table;
}

}  // namespace brisko
