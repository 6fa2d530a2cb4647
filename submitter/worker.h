// The worker thread: parses standard input into messages and sends them.
#ifndef SUBMITTER_WORKER_H
#define SUBMITTER_WORKER_H

#include <string>

namespace brisko {

// The banner, line by line as it goes to standard error.
std::string banner_text();

// Thread entry of worker `generation` (passed as the integer value of the
// argument). Waits for its turn, then returns at the end of the input.
void worker_entry(void *generation);

}  // namespace brisko

#endif
