// Brisko's program, from its start to its exit status, for a main: the
// product's (main.cpp), which binds the client library, or the fault
// matrix's, which puts faults into the table of outside calls first.
#ifndef SUBMITTER_PROGRAM_H
#define SUBMITTER_PROGRAM_H

namespace brisko {

// Runs Brisko with the calls of outside() (outside.h); returns its exit
// status, or ends the process itself (watchdog.h). Never throws.
int run_program();

}  // namespace brisko

#endif
