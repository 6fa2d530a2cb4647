/*
 * File helpers shared by both platforms: whole-file reads and writes in binary mode, recursive
 * removal of a directory, and a sum of the kernel's pressure stall totals, read from the
 * platform's kPressureFolder.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace testsupport {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

double machine_stall_seconds() {
    // -1 stays the result when no resource file parses, which marks figures as absent; the first
    // file that parses lifts the total to 0 through max before its figure is added.
    double total = -1;
    for (const char *resource : {"cpu", "memory", "io"}) {
        // "some avg10=0.00 avg60=0.00 avg300=0.00 total=<microseconds>"
        const std::string figures = read_file(std::string(kPressureFolder) + resource);
        const std::string::size_type at = figures.find("total=");
        if (figures.compare(0, 5, "some ") != 0 || at == std::string::npos)
            continue;
        // The number after "total=" (six characters) is in microseconds; for example,
        // total=2500000 adds 2.5 seconds.
        total = std::max(total, 0.0) + std::strtod(figures.c_str() + at + 6, nullptr) / 1e6;
    }
    return total;
}

bool remove_tree(const std::string &path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    return !error;
}

}  // namespace testsupport
