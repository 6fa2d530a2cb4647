// The two paths of text.h's byte searches and column copies: a byte at a time, which every
// processor runs, and sixteen bytes at a time with SSE2. text.h's searches
// take the SSE2 path where the processor has it (decided once, at start:
// always on x86_64; on i686 by CPUID, since the product also runs on
// processors without SSE2). Here tests and benchmarks name the path, to hold
// the two against each other and to measure each.
#ifndef SHARED_TEXT_SEARCH_H
#define SHARED_TEXT_SEARCH_H

#include "shared/text.h"

namespace text {

// `bytes` is zero, so that a search made before the choice at start (from
// another static initialiser) takes the path every processor has.
enum class SearchPath { bytes = 0, sse2 = 1 };

// Whether this build and processor can take the SSE2 path.
bool sse2_available();

// The path that text.h's searches take now.
SearchPath search_path();

// Makes text.h's searches take `path` from now on: for a benchmark's set-up,
// before any other thread runs. False, and nothing changed, when the
// processor cannot take it.
bool set_search_path(SearchPath path);

// text.h's searches along a named path (sse2 only where available).
const char *find_line_end_along(SearchPath path, const char *from, const char *end);
const char *find_name_end_along(SearchPath path, const char *from, const char *end);
const char *find_value_text_end_along(SearchPath path, const char *from, const char *end);
FieldLineEnds find_field_line_ends_along(SearchPath path, const char *line, const char *end);
ColumnsPut put_text_columns_along(SearchPath path, char *out, char *end, const char *const *texts, size_t count);

}  // namespace text

#endif
