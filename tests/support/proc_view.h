// A running child as Linux's /proc shows it, for runs that count what a
// program holds.
#ifndef TESTS_SUPPORT_PROC_VIEW_H
#define TESTS_SUPPORT_PROC_VIEW_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// The identifiers of the process's threads, in ascending order; empty once
// it has gone.
std::vector<long> thread_ids(pid_t pid);
// True when every thread of the process is asleep (state S in its stat):
// none runs or waits for a processor. False once it has gone.
bool all_threads_asleep(pid_t pid);
// How many descriptors the process holds; -1 once it has gone.
int descriptor_count(pid_t pid);
// What each descriptor of the process refers to ("socket:[4711]", a path).
std::vector<std::string> descriptor_targets(pid_t pid);

}  // namespace testsupport

#endif
