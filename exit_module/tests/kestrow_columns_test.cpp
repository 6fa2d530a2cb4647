// The row's columns as its readers are told them, held to the module's own
// table (kColumns): the guide's table of the 48 columns and the collector's
// names for them (packaging/rsyslog/kestrow-collector.conf), number by
// number, and the header line that the module writes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "exit_module/row_format.h"

namespace {

std::string source_file(const std::string &relative) {
    std::ifstream in(std::string(KESTROW_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A column as a reader is told it: its number, its name, and what is said
// of its place in the header.
struct ToldColumn {
    int number;
    std::string name;
    std::string remark;  // "(not in the header)", "(header name 41)" or ""
};

// The rows of the guide's table "| Column | Name | Content |":
// "| 41 | `evtact_short_text` (not in the header) | ... |".
std::vector<ToldColumn> guide_columns(const std::string &guide) {
    const std::regex row(R"(^\| (\d+) \| `(\w+)`( \([^)]*\))? \|)");
    std::vector<ToldColumn> columns;
    std::istringstream lines(guide);
    bool in_table = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| Column | Name | Content |", 0) == 0) {
            in_table = true;
            continue;
        }
        std::smatch match;
        if (in_table && std::regex_search(line, match, row))
            columns.push_back({std::stoi(match[1]), match[2], match[3].length() != 0 ? match[3].str().substr(1) : ""});
        else if (in_table && line.rfind("|", 0) != 0)
            break;
    }
    return columns;
}

// The collector's names, one line each:
// "set $!kestrow!<name> = ...field($.row, 9, <number>)...".
std::vector<ToldColumn> collector_columns(const std::string &conf) {
    const std::regex line(R"(set \$!kestrow!(\w+) = .*field\(\$\.row, 9, (\d+)\))");
    std::vector<ToldColumn> columns;
    for (std::sregex_iterator it(conf.begin(), conf.end(), line), end; it != end; ++it)
        columns.push_back({std::stoi((*it)[2]), (*it)[1], ""});
    return columns;
}

// The place of column `index` among the header's names, from 1; 0 when the
// header does not name it.
size_t header_place(size_t index) {
    if (!kestrow::kColumns[index].in_header)
        return 0;
    size_t place = 0;
    for (size_t i = 0; i <= index; ++i)
        place += kestrow::kColumns[i].in_header ? 1 : 0;
    return place;
}

void expect_the_table(const std::vector<ToldColumn> &told) {
    ASSERT_EQ(told.size(), kestrow::kColumnCount);
    for (size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE("column " + std::to_string(i + 1));
        EXPECT_EQ(told[i].number, static_cast<int>(i + 1));
        EXPECT_EQ(told[i].name, kestrow::kColumns[i].name);
    }
}

TEST(KestrowColumns, TheGuideTellsTheTable) {
    const std::vector<ToldColumn> told = guide_columns(source_file("docs/guide.md"));
    expect_the_table(told);
    ASSERT_EQ(told.size(), kestrow::kColumnCount);
    // Where a column's header name is not its number, the guide says so.
    size_t place = 0;
    for (size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE(told[i].name);
        const size_t header = header_place(i);
        place += header != 0 ? 1 : 0;
        if (header == 0)
            EXPECT_EQ(told[i].remark, "(not in the header)");
        else if (header != i + 1)
            EXPECT_EQ(told[i].remark, "(header name " + std::to_string(header) + ")");
        else
            EXPECT_EQ(told[i].remark, "");
    }
    EXPECT_EQ(place, 47u);
}

TEST(KestrowColumns, TheCollectorNamesEachColumnByTheTable) {
    expect_the_table(collector_columns(source_file("packaging/rsyslog/kestrow-collector.conf")));
}

TEST(KestrowColumns, TheHeaderNamesTheColumnsInTheHeader) {
    kestrow::RowBuffer buffer;
    buffer.line_end = "\n";
    ASSERT_GT(kestrow::format_header(buffer), 0u);
    const std::string header(buffer.data.get(), buffer.size);
    const size_t last_line = header.rfind('\n', header.size() - 2) + 1;
    std::string expected = "# ";
    for (const kestrow::Column &column : kestrow::kColumns) {
        if (column.in_header)
            expected += std::string(column.name) + "\t";
    }
    expected.back() = '\n';
    EXPECT_EQ(header.substr(last_line), expected);
}

}  // namespace
