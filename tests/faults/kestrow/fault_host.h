// What the fault host needs of its platform: how it writes its lines,
// catches the module's event-log entries and limits the size of files.
#ifndef TESTS_FAULTS_KESTROW_FAULT_HOST_H
#define TESTS_FAULTS_KESTROW_FAULT_HOST_H

#include <string>

namespace faulthost {

// Before the module is loaded: the arguments after MODULE (see
// fault_host.cpp). False, with the reason on standard error, on failure.
bool prepare(int argc, char **argv);
// After the module is loaded: its handle (dlopen's, or the HMODULE).
bool module_loaded(void *module);
// One line to standard output, in one system write.
void put_line(const std::string &line);
// Each event-log entry written since the last time, as
// "event <warning|information> <text>".
void pass_on_events();
// The largest size the module's writes may give a file; false where the
// platform has no such limit (Windows: a full disk is a full disk).
bool limit_size(unsigned long long bytes);
bool unlimit_size();
void finish();

}  // namespace faulthost

#endif
