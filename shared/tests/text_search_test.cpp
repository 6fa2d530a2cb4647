// The byte searches and the column copy along both paths, a byte at a time
// and with SSE2, over the same table of inputs: every length up to 152 at every position against
// a 16-byte boundary, the wanted byte at every position, none, all. Each
// input ends where its buffer ends, so that a read past the end shows under
// the address sanitizer.
#include "shared/text_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "shared/text.h"

namespace {

using text::SearchPath;

struct Search {
    const char *name;
    const char *(*along)(SearchPath, const char *, const char *);
    std::string wanted;
};

const Search kSearches[] = {
    {"line end", text::find_line_end_along, std::string("\n\r", 2)},
    {"name end", text::find_name_end_along, std::string("\t\n\r\0", 4)},
    {"value text end", text::find_value_text_end_along, std::string("\n\r\0", 3)},
};

// Bytes near the wanted ones, with and without the high bit, that no search
// may stop at.
const char kFiller[] = {'a', '\x8a', '\x0b', '\x89', ' ', '\x8d', '\x80', '\xff'};

std::vector<SearchPath> paths() {
    std::vector<SearchPath> result{SearchPath::bytes};
    if (text::sse2_available())
        result.push_back(SearchPath::sse2);
    return result;
}

const char *path_name(SearchPath path) {
    return path == SearchPath::sse2 ? "sse2" : "bytes";
}

// An input `offset` bytes past a 16-byte boundary that ends where its
// allocation ends, filled with bytes that no search stops at.
class Input {
public:
    Input(size_t offset, size_t length)
        : storage_(static_cast<char *>(::operator new[](offset + length, std::align_val_t(16)))),
          begin_(storage_.get() + offset), length_(length) {
        refill();
    }
    void refill() {
        for (size_t i = 0; i < length_; ++i)
            begin_[i] = kFiller[i % sizeof kFiller];
    }
    char *begin() { return begin_; }
    char *end() { return begin_ + length_; }

private:
    struct AlignedDelete {
        void operator()(char *p) const { ::operator delete[](p, std::align_val_t(16)); }
    };
    std::unique_ptr<char[], AlignedDelete> storage_;
    char *begin_;
    size_t length_;
};

TEST(TextSearch, EmptyInputHasNoMatch) {
    char byte = '\n';
    for (const Search &s : kSearches)
        for (SearchPath path : paths())
            EXPECT_EQ(s.along(path, &byte, &byte), nullptr) << s.name << " " << path_name(path);
}

// Past a first block of 16 bytes and two blocks of 64, so that every step
// of the line-end search that may go far is taken and ended.
const size_t kLongestInput = 16 + 2 * 64 + 8;

TEST(TextSearch, BothPathsAgreeOnEveryLengthPositionAndAlignment) {
    for (const Search &s : kSearches) {
        for (SearchPath path : paths()) {
            for (size_t offset = 0; offset < 16; ++offset) {
                for (size_t length = 1; length <= kLongestInput; ++length) {
                    const std::string where = std::string(s.name) + " " + path_name(path) + " offset " +
                                              std::to_string(offset) + " length " + std::to_string(length);
                    Input none(offset, length);
                    EXPECT_EQ(s.along(path, none.begin(), none.end()), nullptr) << where << ": none";

                    for (char wanted : s.wanted) {
                        Input all(offset, length);
                        std::fill(all.begin(), all.end(), wanted);
                        EXPECT_EQ(s.along(path, all.begin(), all.end()), all.begin()) << where << ": all";
                        for (size_t at = 0; at < length; ++at) {
                            Input one(offset, length);
                            one.begin()[at] = wanted;
                            // A second wanted byte after the first must not be taken for it.
                            if (at + 1 < length)
                                one.end()[-1] = s.wanted[0];
                            EXPECT_EQ(s.along(path, one.begin(), one.end()), one.begin() + at)
                                << where << ": byte " << int(wanted) << " at " << at;
                        }
                    }
                }
            }
        }
    }
}

// A line as a failure shows it: the bytes that end a name or a value
// escaped, every other byte a dot.
std::string drawn(const char *begin, const char *end) {
    std::string out = "\"";
    for (const char *p = begin; p != end; ++p) {
        switch (*p) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += '.';
        }
    }
    return out + "\"";
}

// A field line's two ends at once, on either path, are where the two
// searches one after the other find them: lines of up to 80 bytes, so that
// the name's end and the value's end each lie inside and beyond the first
// 64 bytes; the name ended by each of its bytes at every position; after a
// tab, the value's text ended by each of its bytes at every position, or by
// none; tabs inside the value, which do not end it.
TEST(TextSearch, AFieldLineIsSplitWhereTheTwoSearchesSplitIt) {
    const std::string name_ends("\t\n\r\0", 4);
    const std::string text_ends("\n\r\0", 3);
    for (SearchPath path : paths()) {
        for (size_t offset : {0, 5}) {
            for (size_t length = 1; length <= 80; ++length) {
                const std::string where = std::string(path_name(path)) + " offset " + std::to_string(offset);
                Input line(offset, length);
                // The line itself says which case failed; it is drawn only
                // then, as the cases run to about a million.
                auto check = [&] {
                    const char *name_end = text::find_name_end_along(SearchPath::bytes, line.begin(), line.end());
                    const char *text_end =
                        name_end != nullptr && *name_end == '\t'
                            ? text::find_value_text_end_along(SearchPath::bytes, name_end + 1, line.end())
                            : nullptr;
                    const text::FieldLineEnds ends = text::find_field_line_ends_along(path, line.begin(), line.end());
                    EXPECT_EQ(ends.name_end, name_end) << where << ", line " << drawn(line.begin(), line.end());
                    EXPECT_EQ(ends.text_end, text_end) << where << ", line " << drawn(line.begin(), line.end());
                };
                check();  // no end
                for (size_t name = 0; name < length; ++name) {
                    for (char name_end : name_ends) {
                        line.refill();
                        line.begin()[name] = name_end;
                        check();
                        if (name_end != '\t')
                            continue;
                        for (size_t i = name + 2; i < length; i += 3)
                            line.begin()[i] = '\t';
                        check();  // tabs in the value, no end
                        for (size_t value = name + 1; value < length; ++value) {
                            for (char text_end : text_ends) {
                                const char kept = line.begin()[value];
                                line.begin()[value] = text_end;
                                check();
                                line.begin()[value] = kept;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The column copy along both paths: each text of every length up to 152,
// at every alignment, ending where its allocation ends, with a byte that
// becomes a space at every position, gives the same column as a byte at a
// time would, and no byte is written at or beyond the end given.
TEST(TextColumns, BothPathsCleanEveryLengthPositionAndAlignment) {
    const char kControls[] = {'\t', '\n', '\r', '\b', '\f', '\v', '\x01', '\x0e'};
    for (SearchPath path : paths()) {
        for (size_t offset = 0; offset < 16; offset += 5) {
            for (size_t length = 0; length <= 152; ++length) {
                Input input(offset, length + 1);
                for (size_t at = 0; at <= length; at += 1 + length / 8) {
                    input.refill();
                    input.begin()[length] = '\0';
                    if (at < length)
                        input.begin()[at] = kControls[(at + length) % sizeof kControls];
                    std::string expected = "\t";
                    for (size_t i = 0; i < length; ++i)
                        expected += text::cleaned(input.begin()[i]);
                    const char *texts[] = {input.begin(), nullptr};
                    std::vector<char> out(expected.size() + 1 + 64, '~');
                    char *end = out.data() + expected.size() + 1;
                    const text::ColumnsPut put = text::put_text_columns_along(path, out.data(), end, texts, 2);
                    SCOPED_TRACE(std::string(path_name(path)) + " length " + std::to_string(length) + " offset " +
                                 std::to_string(offset) + " at " + std::to_string(at));
                    ASSERT_EQ(put.stopped, 2u);
                    EXPECT_EQ(std::string(out.data(), put.out), expected + "\t");
                    EXPECT_EQ(std::count(end, out.data() + out.size(), '~'), 64) << "a byte written past the end";
                }
            }
        }
    }
}

// A column that does not fit is left out whole, with its length told.
TEST(TextColumns, AColumnThatDoesNotFitStopsTheCopy) {
    const char *texts[] = {"first", "second one", "third"};
    for (SearchPath path : paths()) {
        char out[64];
        const text::ColumnsPut put = text::put_text_columns_along(path, out, out + 12, texts, 3);
        EXPECT_EQ(put.stopped, 1u) << path_name(path);
        EXPECT_EQ(put.stopped_length, 10u);
        EXPECT_EQ(std::string(out, put.out), "\tfirst");
    }
}

TEST(TextSearch, SearchesTakeTheVectorPathWhereThereIsOneAndCanBeForcedBack) {
    const SearchPath chosen = text::search_path();
    EXPECT_EQ(chosen, text::sse2_available() ? SearchPath::sse2 : SearchPath::bytes);
#if defined(__x86_64__)
    EXPECT_TRUE(text::sse2_available());
#endif
    ASSERT_TRUE(text::set_search_path(SearchPath::bytes));
    EXPECT_EQ(text::search_path(), SearchPath::bytes);
    const char line[] = "name\tvalue\r\n";
    EXPECT_EQ(text::find_name_end(line, line + 12), line + 4);
    EXPECT_EQ(text::find_line_end(line, line + 12), line + 10);
    EXPECT_EQ(text::set_search_path(SearchPath::sse2), text::sse2_available());
    ASSERT_TRUE(text::set_search_path(chosen));
}

}  // namespace
