// The log file facility of the platform layer: appends land at the end
// wherever the descriptor stands, and a piece of a failed append is cut off
// again only while it is still the file's last bytes.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "exit_module/tests/test_support.h"
#include "platform/logfile.h"

namespace {

struct OpenLog {
    explicit OpenLog(const std::string &path) {
        int error_number = 0;
        descriptor = platform::logfile_open(path.c_str(), &error_number);
    }
    ~OpenLog() {
        if (descriptor >= 0)
            platform::logfile_close(descriptor);
    }
    OpenLog(const OpenLog &) = delete;
    OpenLog &operator=(const OpenLog &) = delete;
    size_t append(const std::string &bytes) const {
        return platform::logfile_append(descriptor, bytes.data(), bytes.size());
    }
    int descriptor = -1;
};

TEST(KestrowLogfile, AppendsGoToTheEndWhereverTheDescriptorStands) {
    kestrow_test::TempDir dir;
    const std::string path = dir.file("kestrow.txt");
    kestrow_test::write_file(path, "first\n");
    OpenLog log(path);
    ASSERT_GE(log.descriptor, 0);
    EXPECT_EQ(log.append("second\n"), 7u);

    // Another writer appends; ours must not overwrite its bytes.
    OpenLog other(path);
    ASSERT_GE(other.descriptor, 0);
    EXPECT_EQ(other.append("other\n"), 6u);
    EXPECT_EQ(log.append("third\n"), 6u);
    EXPECT_EQ(kestrow_test::read_file(path), "first\nsecond\nother\nthird\n");

    ASSERT_TRUE(platform::logfile_truncate(log.descriptor));
    EXPECT_EQ(log.append("after purge\n"), 12u);
    EXPECT_EQ(kestrow_test::read_file(path), "after purge\n");
}

TEST(KestrowLogfile, APieceIsCutBackOnlyWhileItEndsTheFile) {
    kestrow_test::TempDir dir;
    const std::string path = dir.file("kestrow.txt");
    OpenLog log(path);
    ASSERT_GE(log.descriptor, 0);
    ASSERT_EQ(log.append("00000001\trow\n"), 13u);
    ASSERT_EQ(log.append("0000000"), 7u);  // stands for what a full disk took
    EXPECT_TRUE(platform::logfile_cut_back(log.descriptor, 7));
    EXPECT_EQ(kestrow_test::read_file(path), "00000001\trow\n");

    ASSERT_EQ(log.append("0000000"), 7u);
    OpenLog other(path);
    ASSERT_GE(other.descriptor, 0);
    ASSERT_EQ(other.append("x\n"), 2u);
    EXPECT_FALSE(platform::logfile_cut_back(log.descriptor, 7)) << "bytes of another writer follow the piece";
    EXPECT_EQ(kestrow_test::read_file(path), "00000001\trow\n0000000x\n");
}

}  // namespace
