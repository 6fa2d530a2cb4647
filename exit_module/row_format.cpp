#include "exit_module/row_format.h"

#include <string.h>

#include <new>
#include <utility>

#include "shared/digits.h"
#include "shared/text.h"

namespace kestrow {

namespace {

// The header lines before the one of the column names, without line ends.
const char *const kHeaderIntroduction[] = {
    "# kestrow.dll generated file",
    "# written by the Kestrow exit module; one row per action of the event manager",
    "# fields are delimited with TABS, all tabs are removed within messages.",
};

const size_t kLongestLineEnd = 16;

// The most bytes a column's fixed part takes, its tab included; a text's
// own bytes are made room for as it comes.
constexpr size_t fixed_bytes(const Column &column) {
    switch (column.kind) {
    case ColumnKind::identifier:
        return 10;
    case ColumnKind::time:
    case ColumnKind::number:
    case ColumnKind::number_again:
        return 1 + digits::kLongestNumber;
    case ColumnKind::character:
        return 1 + kLongestLineEnd;
    case ColumnKind::held:
        return 1 + column.width;
    case ColumnKind::text:
        return 1;
    }
    return 0;
}

// The room made for a row before its first byte: every column's fixed
// part, the closing line end, and what the digits store beyond their end.
constexpr size_t row_fixed_room() {
    size_t room = kLongestLineEnd + digits::kStoredBeyond;
    for (const Column &column : kColumns)
        room += fixed_bytes(column);
    return room;
}
const size_t kRowFixedRoom = row_fixed_room();

constexpr size_t header_names() {
    size_t count = 0;
    for (const Column &column : kColumns)
        count += column.in_header ? 1 : 0;
    return count;
}
static_assert(kColumnCount == 48 && header_names() == 47, "readers of the file expect 48 columns under 47 names");
static_assert(kColumns[0].kind == ColumnKind::identifier, "a row begins with its identifier");

constexpr bool numbers_again_follow_numbers() {
    for (size_t i = 1; i < kColumnCount; ++i) {
        if (kColumns[i].kind == ColumnKind::number_again && kColumns[i - 1].kind != ColumnKind::number)
            return false;
    }
    return kColumns[0].kind != ColumnKind::number_again;
}
static_assert(numbers_again_follow_numbers(), "a number taken again follows a number");

// Makes room for `more` bytes after the first `used` ones, which are kept:
// `used` may reach beyond the buffer's size, over a row being made.
__attribute__((noinline)) bool grow(RowBuffer &buffer, size_t used, size_t more) {
    if (more > SIZE_MAX / 4 || used > SIZE_MAX / 4)
        return false;
    size_t wanted = used + more;
    size_t capacity = buffer.capacity < 4096 ? 4096 : buffer.capacity;
    while (capacity < wanted)
        capacity *= 2;
    std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
    if (!grown)
        return false;
    if (used != 0)
        memcpy(grown.get(), buffer.data.get(), used);
    buffer.data = std::move(grown);
    buffer.capacity = capacity;
    return true;
}

// A row being made: where its bytes go, and what they come from. `limit`
// keeps the fixed room free after the texts; without memory for a text,
// `failed` is set and the text left out, the row made to its end and
// dropped there.
struct RowMaking {
    RowBuffer &buffer;
    char *out;
    char *limit;
    bool failed;
    const char *line_end;
    size_t line_end_size;
    uint32_t identifier;
    int32_t call_time;
    const char *records[3];  // by ColumnRecord
    char *previous_number;   // where the last number's column began
};

// The `Count` texts referred to at `texts` as columns, the buffer growing
// under one that does not fit.
template <size_t Count>
inline void put_texts(RowMaking &row, const char *const *texts) {
    text::ColumnsPut put = text::put_text_columns<Count>(row.out, row.limit, texts);
    row.out = put.out;
    size_t left = Count;
    while (__builtin_expect(put.stopped != left, 0)) {
        // Room for the text and the fixed part after it.
        const size_t used = static_cast<size_t>(row.out - row.buffer.data.get());
        if (!grow(row.buffer, used, 1 + put.stopped_length + kRowFixedRoom)) {
            row.failed = true;
            return;
        }
        row.out = row.buffer.data.get() + used;
        row.limit = row.buffer.data.get() + row.buffer.capacity - kRowFixedRoom;
        texts += put.stopped;
        left -= put.stopped;
        put = text::put_text_columns(row.out, row.limit, texts, left);
        row.out = put.out;
    }
}

// A line end of one or two bytes (LF, CR LF) by its first and last byte,
// without a call for so few; others by memcpy.
inline char *put_line_end(char *out, const char *line_end, size_t line_end_size) {
    if (line_end_size - 1 < 2) {
        out[0] = line_end[0];
        out[line_end_size - 1] = line_end[line_end_size - 1];
    } else {
        memcpy(out, line_end, line_end_size);
    }
    return out + line_end_size;
}

template <size_t I>
const char *field_of(const RowMaking &row) {
    return row.records[static_cast<int>(kColumns[I].record)] + kColumns[I].offset;
}

// Whether text column `i` goes with the one before it: their references
// lie side by side in one record, so that a run of them goes in one call.
constexpr bool continues_text_run(size_t i) {
    return i > 0 && kColumns[i].kind == ColumnKind::text && kColumns[i - 1].kind == ColumnKind::text &&
           kColumns[i].record == kColumns[i - 1].record &&
           kColumns[i].offset == kColumns[i - 1].offset + sizeof(const char *);
}

constexpr size_t text_run_length(size_t first) {
    size_t end = first + 1;
    while (end < kColumnCount && continues_text_run(end))
        ++end;
    return end - first;
}

// Column I. The texts of a run go together, from its first column.
template <size_t I>
void put_column(RowMaking &row) {
    constexpr Column column = kColumns[I];
    if constexpr (column.kind == ColumnKind::text) {
        if constexpr (!continues_text_run(I))
            put_texts<text_run_length(I)>(row, reinterpret_cast<const char *const *>(field_of<I>(row)));
    } else if constexpr (column.kind == ColumnKind::held) {
        row.out = text::put_held_column(row.out, field_of<I>(row), column.width);
    } else if constexpr (column.kind == ColumnKind::identifier) {
        row.out = digits::put_zero_filled_eight(row.out, row.identifier);
    } else if constexpr (column.kind == ColumnKind::character) {
        *row.out++ = '\t';
        const char c = *field_of<I>(row);
        if (c == '\n')
            row.out = put_line_end(row.out, row.line_end, row.line_end_size);
        else
            *row.out++ = c;
    } else {
        int32_t value;
        memcpy(&value, field_of<I>(row), sizeof value);
        if (column.kind == ColumnKind::time && value == 0)
            value = row.call_time;
        if constexpr (column.kind == ColumnKind::number_again) {
            int32_t previous;
            memcpy(&previous, field_of<I - 1>(row), sizeof previous);
            if (value == previous) {
                // The column before, sixteen bytes at once (a number's
                // column is at most twelve); the fixed room takes the rest.
                char bytes[16];
                memcpy(bytes, row.previous_number, sizeof bytes);
                memcpy(row.out, bytes, sizeof bytes);
                row.out += row.out - row.previous_number;
                return;
            }
        }
        row.previous_number = row.out;
        *row.out++ = '\t';
        row.out = digits::put_signed(row.out, value);
    }
}

template <size_t... I>
void put_columns(RowMaking &row, std::index_sequence<I...>) {
    (put_column<I>(row), ...);
}

}  // namespace

void clear(RowBuffer &buffer) {
    buffer.size = 0;
}

bool reserve_more(RowBuffer &buffer, size_t more) {
    if (more <= buffer.capacity - buffer.size)
        return true;
    if (more > SIZE_MAX / 2 - buffer.size)
        return false;
    return grow(buffer, buffer.size, more);
}

bool append_bytes(RowBuffer &buffer, const char *bytes, size_t count) {
    if (!reserve_more(buffer, count))
        return false;
    memcpy(buffer.data.get() + buffer.size, bytes, count);
    buffer.size += count;
    return true;
}

bool append_tail_mend(RowBuffer &buffer, const FileTail &tail) {
    if (!tail.mid_line && !tail.digit_run_pending)
        return true;
    size_t line_end_size = strlen(buffer.line_end);
    if (!reserve_more(buffer, 1 + line_end_size))
        return false;
    if (tail.digit_run_pending)
        append_bytes(buffer, "#", 1);
    append_bytes(buffer, buffer.line_end, line_end_size);
    return true;
}

bool append_header(RowBuffer &buffer) {
    const size_t line_end_size = strlen(buffer.line_end);
    size_t total = 0;
    for (const char *line : kHeaderIntroduction)
        total += strlen(line) + line_end_size;
    total += strlen("# ") + line_end_size;
    for (const Column &column : kColumns)
        total += column.in_header ? strlen(column.name) + 1 : 0;
    if (!reserve_more(buffer, total))
        return false;
    for (const char *line : kHeaderIntroduction) {
        append_bytes(buffer, line, strlen(line));
        append_bytes(buffer, buffer.line_end, line_end_size);
    }
    const char *separator = "# ";
    for (const Column &column : kColumns) {
        if (!column.in_header)
            continue;
        append_bytes(buffer, separator, strlen(separator));
        append_bytes(buffer, column.name, strlen(column.name));
        separator = "\t";
    }
    append_bytes(buffer, buffer.line_end, line_end_size);
    return true;
}

bool append_column(RowBuffer &buffer, const char *text, size_t field_width) {
    if (text != nullptr && field_width != SIZE_MAX) {
        if (!reserve_more(buffer, 1 + field_width))
            return false;
        char *out = buffer.data.get() + buffer.size;
        buffer.size = static_cast<size_t>(text::put_held_column(out, text, field_width) - buffer.data.get());
        return true;
    }
    text::ColumnsPut put = {nullptr, 0, 0};
    do {
        if (!reserve_more(buffer, 1 + put.stopped_length))
            return false;
        put = text::put_text_columns(buffer.data.get() + buffer.size, buffer.data.get() + buffer.capacity, &text, 1);
    } while (put.stopped == 0);
    buffer.size = static_cast<size_t>(put.out - buffer.data.get());
    return true;
}

bool append_row(RowBuffer &buffer, uint32_t identifier, const OrlEvtMessage &message, const OrlEvtAction &action,
                int32_t call_time) {
    // Measured here, not by a call to strlen: it is one or two bytes, and
    // the search stops one past the longest that is taken.
    size_t line_end_size = 0;
    while (line_end_size <= kLongestLineEnd && buffer.line_end[line_end_size] != '\0')
        ++line_end_size;
    if (line_end_size > kLongestLineEnd || !reserve_more(buffer, kRowFixedRoom))
        return false;
    RowMaking row = {buffer,
                     buffer.data.get() + buffer.size,
                     buffer.data.get() + buffer.capacity - kRowFixedRoom,
                     false,
                     buffer.line_end,
                     line_end_size,
                     identifier,
                     call_time,
                     {nullptr, reinterpret_cast<const char *>(&message), reinterpret_cast<const char *>(&action)},
                     nullptr};
    put_columns(row, std::make_index_sequence<kColumnCount>());
    row.out = put_line_end(row.out, row.line_end, row.line_end_size);
    if (row.failed)
        return false;
    buffer.size = static_cast<size_t>(row.out - buffer.data.get());
    return true;
}

size_t format_row(RowBuffer &buffer, uint32_t identifier, const OrlEvtMessage &message, const OrlEvtAction &action,
                  int32_t call_time) {
    clear(buffer);
    return append_row(buffer, identifier, message, action, call_time) ? buffer.size : 0;
}

size_t format_header(RowBuffer &buffer) {
    clear(buffer);
    return append_header(buffer) ? buffer.size : 0;
}

}  // namespace kestrow
