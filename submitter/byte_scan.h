// The parser's two searches, sixteen bytes at a time where the processor
// allows: the end of a field name and the end of a value's text.
#ifndef SUBMITTER_BYTE_SCAN_H
#define SUBMITTER_BYTE_SCAN_H

namespace scan {

// The first tab, LF, CR or zero byte in [from, end), or nullptr.
const char *find_name_end(const char *from, const char *end);

// The first LF, CR or zero byte in [from, end), or nullptr.
const char *find_value_text_end(const char *from, const char *end);

}  // namespace scan

#endif
