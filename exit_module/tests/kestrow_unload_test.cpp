// A host that loads and unloads the module again and again: each unload
// closes the log, so the process's handles (descriptors) stay where they
// were and the file can be renamed once the module is gone. The module's
// own process: nothing else may keep it loaded. On Windows the module's
// event log writer, which has just written the log's opening, keeps it
// loaded until it has been idle a while: the module must be gone soon
// after the unload all the same.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "exit_module/tests/test_support.h"
#include "shared/event_manager.h"
#include "tests/support/rounds.h"

namespace {

std::vector<std::string> rows_of(const std::string &contents) {
    std::vector<std::string> rows;
    for (const std::string &line : kestrow_test::split(contents, '\n')) {
        if (!line.empty() && line[0] != '#')
            rows.push_back(line);
    }
    return rows;
}

// Whether the module has left the process within 20 seconds of its unload.
bool module_gone_soon(const char *file_name) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (kestrow_test::module_is_loaded(file_name)) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Loads the module, writes one row through it and unloads it again.
void load_write_unload(const char *text) {
    void *module = kestrow_test::load_module_beside_executable(KESTROW_MODULE_FILE);
    ASSERT_NE(module, nullptr) << KESTROW_MODULE_FILE;
    auto action_pre =
        reinterpret_cast<OrlEvtExitActionPreFunction>(kestrow_test::find_export(module, "OrlEvt_ExitActionPre"));
    ASSERT_NE(action_pre, nullptr);
    OrlEvtMessage message;
    memset(&message, 0, sizeof message);
    message.evtm_text = text;
    OrlEvtAction action;
    memset(&action, 0, sizeof action);
    EXPECT_EQ(action_pre(&message, &action), 0);
    kestrow_test::unload_module(module);
    ASSERT_TRUE(module_gone_soon(KESTROW_MODULE_FILE)) << "the module was still loaded 20 seconds after its unload";
}

TEST(KestrowUnload, HundredReloadsHoldNoHandleAndLeaveTheFileFree) {
    kestrow_test::ScratchRegistry registry;
    kestrow_test::TempDir logs;
    registry.set_log_dir(logs.path() + std::string(1, '\0'));
    const std::string log_path = logs.file("kestrow.txt");

    // The first load may leave what the system keeps once per process
    // (loaded system libraries, the registry's root key); from then on
    // every unload must give back all that its load took, but for the
    // unwinder's semaphore on 32-bit Windows (kUnwinderSemaphoresPerLoad).
    load_write_unload("load 1");
    const kestrow_test::OpenHandles first = kestrow_test::open_handles();
    ASSERT_GT(first.others, 0u);
    // Counted after every 25th unload and after the last: a handle kept by
    // each load stays and adds up, and under Wine one count takes
    // thousands of calls to its server (about 0.4 s, several seconds on an
    // emulated processor). A slow processor does fewer loads
    // (tests/support/rounds.h), never fewer than ten.
    const int kLoads = std::max(10, testsupport::scaled_rounds(100));
    const int kLoadsPerCount = 25;
    for (int load = 2; load <= kLoads; ++load) {
        std::string text = "load " + std::to_string(load);
        load_write_unload(text.c_str());
        if (load % kLoadsPerCount == 0 || load == kLoads) {
            const kestrow_test::OpenHandles now = kestrow_test::open_handles();
            ASSERT_EQ(now.others, first.others) << "after unload " << load;
            ASSERT_LE(now.semaphores, first.semaphores + (load - 1) * kestrow_test::kUnwinderSemaphoresPerLoad)
                << "after unload " << load;
        }
    }

    // Each load numbered on from the rows that the file already held.
    std::vector<std::string> rows = rows_of(kestrow_test::read_file(log_path));
    ASSERT_EQ(rows.size(), static_cast<size_t>(kLoads));
    for (int load = 1; load <= kLoads; ++load) {
        char identifier[16];
        snprintf(identifier, sizeof identifier, "%08d\t", load);
        EXPECT_EQ(rows[load - 1].substr(0, 9), identifier);
        EXPECT_NE(rows[load - 1].find("\tload " + std::to_string(load) + "\t"), std::string::npos) << rows[load - 1];
    }

    const std::string renamed = logs.file("kestrow.old");
    EXPECT_EQ(rename(log_path.c_str(), renamed.c_str()), 0) << "the unloaded module still holds the file";
}

// Rotation across loads of the module: each load reads MaxSize, rotates a
// full file and numbers on; a load that finds kestrow.txt without a row
// (as a rotation leaves it when the process ends before the new file's first
// row) numbers on from kestrow.1.txt.
TEST(KestrowUnload, RotatedLogNumbersOnAcrossLoads) {
    kestrow_test::ScratchRegistry registry;
    kestrow_test::TempDir logs;
    registry.set_log_dir(logs.path() + std::string(1, '\0'));
    registry.set_value("MaxSize", "1\n", 1);  // every row a file of its own
    registry.set_value("MaxFiles", "2\n", 1);
    const std::string log_path = logs.file("kestrow.txt");
    const std::string older_1 = logs.file("kestrow.1.txt");
    const std::string older_2 = logs.file("kestrow.2.txt");

    load_write_unload("load 1");
    load_write_unload("load 2");
    load_write_unload("load 3");
    auto first_row = [](const std::string &path) {
        std::vector<std::string> rows = rows_of(kestrow_test::read_file(path));
        return rows.size() == 1 ? rows[0].substr(0, 8) : "rows: " + std::to_string(rows.size());
    };
    EXPECT_EQ(first_row(older_2), "00000001");
    EXPECT_EQ(first_row(older_1), "00000002");
    EXPECT_EQ(first_row(log_path), "00000003");

    ASSERT_EQ(remove(older_2.c_str()), 0);
    ASSERT_EQ(rename(older_1.c_str(), older_2.c_str()), 0);
    ASSERT_EQ(rename(log_path.c_str(), older_1.c_str()), 0);
    kestrow_test::write_file(log_path, "");
    load_write_unload("load 4");
    EXPECT_EQ(first_row(log_path), "00000004");
    EXPECT_EQ(kestrow_test::read_file(log_path).substr(0, 28), "# kestrow.dll generated file");
}

}  // namespace
