// Rotation of the log by size, with injected call times: the MaxSize and
// MaxFiles values, the moves to kestrow.1.txt and on, numbering across the
// files and across a reload, and a move that fails.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "exit_module/exit_action.h"
#include "exit_module/log_opening.h"
#include "exit_module/log_rotation.h"
#include "exit_module/row_format.h"
#include "exit_module/tests/call_fixture.h"
#include "exit_module/tests/test_support.h"
#include "platform/registry.h"

#ifdef _WIN32
#include <windows.h>
#endif

using kestrow_test::Events;
using kestrow_test::kHeaderFirstLine;
using kestrow_test::kKey;
using kestrow_test::kSeparator;
using kestrow_test::read_file;
using kestrow_test::string_value;

namespace {

const int32_t T = kestrow_test::kCallTime;
// The registry's plain string type, used for MaxSize and MaxFiles unless a case names another
// type.
const uint32_t kString = platform::kRegistryString;

// Builds a DWORD registry value: four bytes, least significant first, so 0x01020304 becomes 04 03
// 02 01.
std::string dword(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((value >> shift) & 0xff);
    return bytes;
}

// A QWORD value is the low four bytes followed by the high four, each least significant first.
std::string qword(uint64_t value) {
    return dword(static_cast<uint32_t>(value)) + dword(static_cast<uint32_t>(value >> 32));
}

// The identifiers of the rows of a file's contents, and how many header
// first lines it holds.
struct FileRows {
    std::vector<unsigned long> identifiers;
    size_t headers = 0;
    // Set only when the very first bytes are the header's first line; headers counts such lines
    // anywhere in the file.
    bool starts_with_header = false;
};

FileRows rows_of(const std::string &contents) {
    FileRows rows;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    rows.starts_with_header = contents.rfind(kHeaderFirstLine, 0) == 0;
    for (const std::string &line : kestrow_test::split(contents, '\n')) {
        // Lines that start with neither the header's first line nor a digit are skipped. strtoul
        // stops at the tab after the identifier, so a '\r' left by CR LF does not matter.
        if (line.rfind(kHeaderFirstLine, 0) == 0)
            ++rows.headers;
        else if (!line.empty() && line[0] >= '0' && line[0] <= '9')
            rows.identifiers.push_back(strtoul(line.c_str(), nullptr, 10));
    }
    return rows;
}

// Inclusive at both ends, so range(1, 3) is 1, 2, 3 and range(6, 6) holds just 6.
std::vector<unsigned long> range(unsigned long first, unsigned long last) {
    std::vector<unsigned long> identifiers;
    for (unsigned long id = first; id <= last; ++id)
        identifiers.push_back(id);
    return identifiers;
}

// Surrounding spaces and a trailing newline or CR LF are allowed. Signs, units, a second number,
// words, empty text and numbers beyond 64 bits are invalid. DWORD and QWORD values are read as
// binary, and a DWORD only from four bytes; types 3 and 7 are refused.
TEST(KestrowRotationValues, NumberFromAValue) {
    struct Case {
        const char *what;
        std::string bytes;
        uint32_t type;
        kestrow::NumberValue result;
        uint64_t number;
    };
    using kestrow::NumberValue;
    const Case cases[] = {
        {"string with terminator", string_value("1048576"), kString, NumberValue::valid, 1048576},
        {"as echo writes it", "1048576\n", kString, NumberValue::valid, 1048576},
        {"without terminator", "1048576", kString, NumberValue::valid, 1048576},
        {"CR LF and spaces around", " 2000 \r\n", kString, NumberValue::valid, 2000},
        {"zero", string_value("0"), kString, NumberValue::valid, 0},
        {"largest", "18446744073709551615", kString, NumberValue::valid, UINT64_MAX},
        {"expandable string", string_value("77"), platform::kRegistryExpandString, NumberValue::valid, 77},
        {"DWORD", dword(5000000), platform::kRegistryDword, NumberValue::valid, 5000000},
        {"QWORD", qword(0x123456789ull), platform::kRegistryQword, NumberValue::valid, 0x123456789ull},
        {"beyond 64 bits", "18446744073709551616", kString, NumberValue::invalid, 0},
        {"empty", string_value(""), kString, NumberValue::invalid, 0},
        {"no bytes", "", kString, NumberValue::invalid, 0},
        {"a unit", "10M\n", kString, NumberValue::invalid, 0},
        {"a sign", "-5\n", kString, NumberValue::invalid, 0},
        {"two numbers", "10 20\n", kString, NumberValue::invalid, 0},
        {"a word", "ten\n", kString, NumberValue::invalid, 0},
        {"DWORD of 3 bytes", "abc", platform::kRegistryDword, NumberValue::invalid, 0},
        {"binary", dword(5), 3, NumberValue::invalid, 0},
        {"multi-string", string_value("5") + '\0', 7, NumberValue::invalid, 0},
    };
    for (const Case &c : cases) {
        uint64_t number = 0;
        EXPECT_EQ(kestrow::number_from_value(c.bytes.data(), c.bytes.size(), c.type, &number), c.result) << c.what;
        // The number is compared only for valid values, since the table promises nothing for it
        // otherwise.
        if (c.result == NumberValue::valid) {
            EXPECT_EQ(number, c.number) << c.what;
        }
    }
}

class KestrowRotation : public kestrow_test::KestrowCallTest {
protected:
    // Every test here has the log directory pointing at the scratch directory and writes "a row of
    // ten" by default.
    KestrowRotation() : KestrowCallTest("a row of ten") { point_log_dir_at_scratch(); }

    // The module loaded anew: nothing kept but the files.
    void reload() {
        // Closing first releases the descriptor. The state is then reset to a default-constructed
        // one, so only the files tell what came before.
        kestrow::close_log(state);
        state = kestrow::KestrowState();
    }
    void set_rotation(uint64_t max_size, const char *max_files) {
        // MaxSize is written as decimal text with a trailing newline, a form number_from_value
        // accepts.
        registry.set_value("MaxSize", std::to_string(max_size) + "\n", kString);
        if (max_files != nullptr)
            registry.set_value("MaxFiles", max_files, kString);
    }
    // MaxSize that holds the header and `rows` rows of call()'s default text.
    uint64_t size_for_rows(size_t rows) {
        kestrow::RowBuffer buffer;
        size_t header = kestrow::format_header(buffer);
        message.evtm_text = "a row of ten";
        message.evtm_time = 1;
        // The row is measured with identifier 1 and time T. Rows written later keep that length
        // while their identifier and call time keep the same number of digits.
        size_t row = kestrow::format_row(buffer, 1, message, action, T);
        return header + rows * row;
    }
    // Path of the n-th older file, kestrow.n.txt, beside kestrow.txt.
    std::string older(int number) const { return logs.file("kestrow." + std::to_string(number) + ".txt"); }
    std::string moved(const std::string &to, unsigned long last_id) const {
        return "The file ' " + log_path() + " ' was moved to ' " + to + " ', last id was " + std::to_string(last_id) +
               ".";
    }
};

// Without MaxSize, or with MaxSize 0, nothing rotates and max_files stays 1. MaxFiles 999 is kept,
// while 0, 1000 or text are refused. An invalid value turns rotation off and is reported before
// the opening message.
TEST_F(KestrowRotation, SettingsReadBesideLogDir) {
    struct Case {
        const char *what;
        const char *max_size;  // nullptr: absent
        uint32_t max_size_type;
        const char *max_files;
        uint64_t rotated_at;  // 0: not rotated
        uint32_t files_kept;
        const char *invalid;  // the value reported invalid
    };
    const uint32_t kDword = platform::kRegistryDword;
    const Case cases[] = {
        {"neither", nullptr, kString, nullptr, 0, 1, nullptr},
        {"MaxFiles alone does nothing", nullptr, kString, "3\n", 0, 1, nullptr},
        {"MaxSize alone keeps one older file", "100000\n", kString, nullptr, 100000, 1, nullptr},
        {"both", "100000\n", kString, "5\n", 100000, 5, nullptr},
        {"MaxSize 0 is off", "0\n", kString, "5\n", 0, 1, nullptr},
        {"MaxSize not a number", "10M\n", kString, nullptr, 0, 1, "MaxSize"},
        {"MaxFiles 0", "100000\n", kString, "0\n", 0, 1, "MaxFiles"},
        {"MaxFiles 999", "100000\n", kString, "999\n", 100000, 999, nullptr},
        {"MaxFiles 1000", "100000\n", kString, "1000\n", 0, 1, "MaxFiles"},
        {"MaxFiles not a number", "100000\n", kString, "many\n", 0, 1, "MaxFiles"},
#ifdef _WIN32
        {"MaxSize as a DWORD", "\x40\x42\x0f\x00", kDword, nullptr, 1000000, 1, nullptr},
        {"MaxSize as binary", "\x40\x42\x0f\x00", 3, nullptr, 0, 1, "MaxSize"},
#endif
    };
    (void)kDword;
    for (const Case &c : cases) {
        // Both values are removed first so that no case inherits the previous case's settings.
        registry.remove_value("MaxSize");
        registry.remove_value("MaxFiles");
        if (c.max_size != nullptr)
            registry.set_value("MaxSize", std::string(c.max_size, c.max_size_type == kString ? strlen(c.max_size) : 4),
                               c.max_size_type);
        if (c.max_files != nullptr)
            registry.set_value("MaxFiles", c.max_files, kString);
        kestrow::KestrowState fresh;
        kestrow_test::RecordingReporter sink;
        kestrow::attempt_log_open(fresh, T, sink);
        kestrow::close_log(fresh);

        EXPECT_EQ(fresh.max_size, c.rotated_at) << c.what;
        EXPECT_EQ(fresh.max_files, c.files_kept) << c.what;
        Events expected;
        if (c.invalid != nullptr)
            expected.push_back({EventType::warning, "The registry value " + kKey + "\\" + c.invalid +
                                                        " is not valid; the log file is not rotated."});
        expected.push_back({EventType::information, opened(0)});
        EXPECT_EQ(sink.events, expected) << c.what;
    }
}

// MaxFiles alone leaves rotation off: fifty rows stay in one file and no kestrow.1.txt appears.
TEST_F(KestrowRotation, WithoutMaxSizeTheFileGrowsAsBefore) {
    registry.set_value("MaxFiles", "3\n", kString);
    for (int32_t second = 0; second < 50; ++second)
        call(T + second);
    EXPECT_EQ(rows_of(read_file(log_path())).identifiers, range(1, 50));
    EXPECT_FALSE(kestrow_test::file_exists(older(1)));
}

TEST_F(KestrowRotation, OlderFilesMoveUpAndTheOldestGoes) {
    const uint64_t max_size = size_for_rows(3);
    set_rotation(max_size, "2\n");
    struct Step {
        int rows_before;                                     // rows written before this check
        unsigned long first_in_log, first_in_1, first_in_2;  // 0: no such file
    };
    // Three rows fit in a file: row 4 moves the first file to kestrow.1.txt,
    // row 7 that one on to kestrow.2.txt, row 10 replaces the oldest.
    const Step steps[] = {{3, 1, 0, 0}, {4, 4, 1, 0}, {6, 4, 1, 0}, {7, 7, 4, 1}, {10, 10, 7, 4}, {13, 13, 10, 7}};
    int written = 0;
    for (const Step &s : steps) {
        for (; written < s.rows_before; ++written) {
            Events events = call(T + written);
            // written counts the rows already in the log, so rows 4, 7, 10 and 13 each start a new
            // file. The call writing such a row reports the move with the old file's last
            // identifier, which equals written.
            bool rotates = written >= 3 && written % 3 == 0;
            Events expected;
            if (written == 0)
                expected.push_back({EventType::information, opened(0)});
            if (rotates)
                expected.push_back({EventType::information, moved(older(1), written)});
            EXPECT_EQ(events, expected) << "row " << written + 1;
        }
        const unsigned long firsts[] = {s.first_in_log, s.first_in_1, s.first_in_2};
        const std::string paths[] = {log_path(), older(1), older(2)};
        for (int file = 0; file < 3; ++file) {
            SCOPED_TRACE("after row " + std::to_string(written) + ", " + paths[file]);
            if (firsts[file] == 0) {
                EXPECT_FALSE(kestrow_test::file_exists(paths[file]));
                continue;
            }
            std::string contents = read_file(paths[file]);
            FileRows rows = rows_of(contents);
            EXPECT_TRUE(rows.starts_with_header);
            EXPECT_EQ(rows.headers, 1u);
            // The current log ends at the newest row, and each older file holds exactly three
            // consecutive rows.
            unsigned long last = file == 0 ? static_cast<unsigned long>(written) : firsts[file] + 2;
            EXPECT_EQ(rows.identifiers, range(firsts[file], last));
            EXPECT_LE(contents.size(), max_size);
        }
        // With MaxFiles 2 no third older file appears; when the files move up, the oldest rows are
        // gone.
        EXPECT_FALSE(kestrow_test::file_exists(older(3)));
    }
}

// With MaxSize 100 even one row fills a file. From the second call on, every call moves the file,
// so kestrow.1.txt holds only the row before.
TEST_F(KestrowRotation, ARowLargerThanMaxSizeGetsAFileOfItsOwn) {
    set_rotation(100, nullptr);
    EXPECT_EQ(call(T), (Events{{EventType::information, opened(0)}}));
    EXPECT_EQ(call(T + 1), (Events{{EventType::information, moved(older(1), 1)}}));
    EXPECT_EQ(call(T + 2), (Events{{EventType::information, moved(older(1), 2)}}));
    EXPECT_EQ(rows_of(read_file(older(1))).identifiers, range(2, 2));
    EXPECT_EQ(rows_of(read_file(log_path())).identifiers, range(3, 3));
}

// The rows went into kestrow.1.txt and the new kestrow.txt got none before
// the module was loaded anew (the process ended, or the first row of the
// new file failed). Numbering goes on from kestrow.1.txt.
TEST_F(KestrowRotation, ReloadFindingTheNewFileWithoutRowsNumbersOn) {
    struct Case {
        const char *what;
        bool log_exists;
        bool with_header;
    };
    const Case cases[] = {
        {"no kestrow.txt", false, false},
        {"kestrow.txt empty", true, false},
        {"kestrow.txt with only the header", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Five rows with three per file leave rows 1 to 3 in kestrow.1.txt and rows 4 and 5 in
        // kestrow.txt.
        set_rotation(size_for_rows(3), nullptr);
        for (int32_t second = 0; second < 5; ++second)
            call(T + second);
        ASSERT_EQ(rows_of(read_file(older(1))).identifiers, range(1, 3));
        reload();
        // As the rotation leaves it when the process ends at once.
        ASSERT_EQ(remove(older(1).c_str()), 0);
        ASSERT_EQ(rename(log_path().c_str(), older(1).c_str()), 0);
        if (c.log_exists) {
            kestrow::RowBuffer header;
            kestrow::format_header(header);
            kestrow_test::write_file(log_path(), c.with_header ? std::string(header.data.get(), header.size) : "");
        }

        // With no rows in kestrow.txt, the highest identifier, 5, comes from kestrow.1.txt, and
        // the new row 6 follows a fresh header.
        EXPECT_EQ(call(T + 10), (Events{{EventType::information, opened(5)}}));
        FileRows rows = rows_of(read_file(log_path()));
        EXPECT_EQ(rows.identifiers, range(6, 6));
        EXPECT_TRUE(rows.starts_with_header);

        // Closing the log and removing both files gives the next case the same starting point.
        reload();
        remove(log_path().c_str());
        remove(older(1).c_str());
    }
}

// After the purge, kestrow.txt holds row 1, so a reload numbers on from 1. The higher 3 in
// kestrow.1.txt is ignored, and the purge leaves that file untouched.
TEST_F(KestrowRotation, PurgeStillStartsAgainAtOneAcrossAReload) {
    set_rotation(size_for_rows(3), nullptr);
    for (int32_t second = 0; second < 5; ++second)
        call(T + second);
    call(T + 5, "Kestrow start purging file");
    EXPECT_EQ(rows_of(read_file(log_path())).identifiers, range(1, 1));
    reload();
    EXPECT_EQ(call(T + 6), (Events{{EventType::information, opened(1)}}));
    EXPECT_EQ(rows_of(read_file(log_path())).identifiers, range(1, 2));
    EXPECT_EQ(rows_of(read_file(older(1))).identifiers, range(1, 3));
}

// Without MaxSize the empty kestrow.txt alone decides the numbering, so it starts at 1 although
// kestrow.1.txt holds row 41.
TEST_F(KestrowRotation, WithoutMaxSizeAReloadDoesNotLookAtOlderFiles) {
    kestrow_test::write_file(older(1), "00000041\trotated earlier\n");
    kestrow_test::write_file(log_path(), "");
    EXPECT_EQ(call(T), (Events{{EventType::information, opened(0)}}));
    EXPECT_EQ(rows_of(read_file(log_path())).identifiers, range(1, 1));
}

// A directory in the way of kestrow.1.txt: the move fails, rows go on into
// kestrow.txt past MaxSize with one warning, and the move is tried again a
// minute later.
TEST_F(KestrowRotation, FailedMoveKeepsWritingAndWarnsOnce) {
    // Two rows fit, so the third call tries the move, meets the directory and warns. The middle of
    // the warning is the system's error text, so only its start and end are compared.
    set_rotation(size_for_rows(2), nullptr);
    ASSERT_TRUE(kestrow_test::make_directory(older(1)));
    call(T);
    call(T + 1);
    Events events = call(T + 2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, EventType::warning);
    const std::string start = "Could not move file ' " + log_path() + " ' to ' " + older(1) + " '. The error was: ";
    const std::string end = ". Rows go on into ' " + log_path() + " '.";
    EXPECT_EQ(events[0].second.rfind(start, 0), 0u) << events[0].second;
    EXPECT_EQ(events[0].second.substr(events[0].second.size() - end.size()), end) << events[0].second;

    // Later calls neither warn nor try the move, so all thirty rows stay in kestrow.txt.
    for (int32_t second = 3; second < 30; ++second)
        EXPECT_TRUE(call(T + second).empty()) << "at " << second;
    EXPECT_EQ(rows_of(read_file(log_path())).identifiers, range(1, 30));

    ASSERT_TRUE(kestrow_test::remove_directory(older(1)));
    // The move is retried sixty seconds after the failure at T + 2. The call at T + 61 still
    // writes row 31 into kestrow.txt, and the call at T + 62 moves rows 1 to 31 and starts the new
    // file with a header and row 32.
    EXPECT_TRUE(call(T + 61).empty()) << "within a minute of the failure";
    EXPECT_EQ(call(T + 62), (Events{{EventType::information, moved(older(1), 31)}}));
    EXPECT_EQ(rows_of(read_file(older(1))).identifiers, range(1, 31));
    EXPECT_EQ(rows_of(read_file(log_path())).identifiers, range(32, 32));
    EXPECT_TRUE(rows_of(read_file(log_path())).starts_with_header);
}

#ifdef _WIN32
// Another program reads kestrow.txt through a handle that does not share
// deletion, as many do: the log cannot be moved while it is open there.
// The module closed the log to move it and opens it again at once.
TEST_F(KestrowRotation, ReaderWithoutDeleteSharingDelaysTheRotation) {
    // Two rows fit, so the third call's move is the one that meets the open reader.
    set_rotation(size_for_rows(2), nullptr);
    call(T);
    HANDLE reader = CreateFileA(log_path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    call(T + 1);
    Events events = call(T + 2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second.rfind("Could not move file ' " + log_path() + " ' to ' " + older(1) + " '.", 0), 0u)
        << events[0].second;
    // After the failed move, rows still go into kestrow.txt: this call is silent and appends row
    // 4.
    EXPECT_TRUE(call(T + 3).empty());
    EXPECT_EQ(rows_of(read_file(log_path())).identifiers, range(1, 4));
    // With the reader closed, the retry due sixty seconds after the failure at T + 2 moves rows 1
    // to 4, and row 5 starts the new file.
    CloseHandle(reader);

    EXPECT_EQ(call(T + 62), (Events{{EventType::information, moved(older(1), 4)}}));
    EXPECT_EQ(rows_of(read_file(older(1))).identifiers, range(1, 4));
    EXPECT_EQ(rows_of(read_file(log_path())).identifiers, range(5, 5));
}
#endif

}  // namespace
