// The exit module's process-wide state, shared by all calls of
// OrlEvt_ExitActionPre and kept for as long as the module stays loaded.
// The log, once open, stays open until the module is unloaded (closed then,
// see OrlEvtExit.cpp) or the process ends; no exit closes it.
#ifndef EXIT_MODULE_KESTROW_STATE_H
#define EXIT_MODULE_KESTROW_STATE_H

#include <stdint.h>

#include <string>

#include "exit_module/id_scan.h"
#include "exit_module/row_format.h"

namespace kestrow {

struct KestrowState {
    int log_descriptor = -1;         // the open log; -1 while it is not open (after a failed open too)
    uint32_t last_identifier = 0;    // highest row identifier so far
    uint64_t identifiers_taken = 0;  // identifiers given to rows so far, written or lost
    int32_t first_call_time = 0;     // 0: no call yet
    int32_t failure_count = 0;
    int32_t retry_at_time = 0;
    std::string log_path;         // full name of the log file, any length
    std::string directory_text;   // the text last taken from LogDir
    RowBuffer output;             // the bytes of the next write, reused
    FileTail tail;                // how the file ends where the next write lands
    bool header_owed = false;     // a header whose write failed goes with the next row
    int32_t name_checked_at = 0;  // call time of the last check that the file keeps its name
    uint64_t named_size = 0;      // the file's length at that check
    // Rotation by size (MaxSize, MaxFiles), read with LogDir.
    uint64_t max_size = 0;           // 0: the log is never rotated
    uint32_t max_files = 1;          // older files kept: kestrow.1.txt to kestrow.<max_files>.txt
    uint64_t log_size = 0;           // the file's length as this module last knew it
    bool file_has_rows = false;      // only a file with a row is rotated
    bool rotation_failing = false;   // a failed rotation was reported; quiet until one succeeds
    int32_t rotation_failed_at = 0;  // call time of the last failed rotation
};

}  // namespace kestrow

#endif
