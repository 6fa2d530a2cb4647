// The worker thread: parses standard input into messages and sends them.
#ifndef SUBMITTER_WORKER_H
#define SUBMITTER_WORKER_H

#include <stdint.h>

#include <string>

namespace brisko {

// The banner, line by line as it goes to standard error.
std::string banner_text();

// The line for a read of standard input that failed with `error`.
std::string standard_input_failed_text(uint32_t error);

// Thread entry of worker `generation` (passed as the integer value of the
// argument). Waits for its turn, then returns at the end of the input.
void worker_entry(void *generation);

}  // namespace brisko

#endif
