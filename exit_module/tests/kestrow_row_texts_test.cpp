// A row's texts as the row itself copies them: measured and copied as they
// come, blocks at a time, with the buffer growing under a text that does
// not fit. The texts end where a load of a whole block past their end would
// fault (before a page that cannot be read), hold the bytes that become
// spaces where the copy treats its blocks differently, and outgrow the
// buffer part way through.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "exit_module/row_format.h"

namespace {

// Two pages, the second unreadable: a text placed to end with the first
// page's last byte faults on any read past its zero byte.
class GuardedPage {
public:
    GuardedPage() {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        size_ = info.dwPageSize;
        base_ = static_cast<char *>(VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        if (base_ != nullptr && !VirtualProtect(base_ + size_, size_, PAGE_NOACCESS, &old))
            base_ = nullptr;
#else
        size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *pages = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = pages != MAP_FAILED ? static_cast<char *>(pages) : nullptr;
        if (base_ != nullptr && mprotect(base_ + size_, size_, PROT_NONE) != 0)
            base_ = nullptr;
#endif
    }
    ~GuardedPage() {
        if (base_ == nullptr)
            return;
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, 2 * size_);
#endif
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;

    bool ready() const {
        return base_ != nullptr;
    }
    // `text` with its zero byte as the page's last byte.
    const char *at_end(const std::string &text) {
        char *at = base_ + size_ - text.size() - 1;
        memcpy(at, text.c_str(), text.size() + 1);
        return at;
    }

private:
    char *base_ = nullptr;
    size_t size_ = 0;
};

std::string sanitised(const std::string &text) {
    std::string column = text;
    for (char &c : column) {
        if (c == '\r' || c == '\n' || c == '\t' || c == '\b' || c == '\f')
            c = ' ';
    }
    return column;
}

std::vector<std::string> columns_of(const char *row, size_t size) {
    std::vector<std::string> columns(1);
    for (size_t i = 0; i < size; ++i) {
        if (row[i] == '\t')
            columns.emplace_back();
        else
            columns.back().push_back(row[i]);
    }
    return columns;
}

OrlEvtMessage message_with(const char *text, const char *node) {
    OrlEvtMessage message;
    memset(&message, 0, sizeof message);
    message.evtm_time = 1700000000;
    message.evtm_text = text;
    message.evtm_node = node;
    return message;
}

OrlEvtAction action_with(const char *text) {
    OrlEvtAction action;
    memset(&action, 0, sizeof action);
    action.evtact_text = text;
    return action;
}

// The message's text and node (columns 10 and 11) and the action's text
// (column 44) of the row formatted into `buffer`, which must end with LF.
void expect_texts(kestrow::RowBuffer &buffer, const std::string &text, const std::string &node,
                  const std::string &action_text, const char *text_at, const char *node_at,
                  const char *action_text_at) {
    buffer.line_end = "\n";
    const size_t size =
        kestrow::format_row(buffer, 7, message_with(text_at, node_at), action_with(action_text_at), 1700000000);
    ASSERT_GT(size, 0u);
    ASSERT_EQ(buffer.data[size - 1], '\n');
    std::vector<std::string> columns = columns_of(buffer.data.get(), size - 1);
    ASSERT_EQ(columns.size(), 48u);
    EXPECT_EQ(columns[9], sanitised(text));
    EXPECT_EQ(columns[10], sanitised(node));
    EXPECT_EQ(columns[43], sanitised(action_text));
    EXPECT_EQ(columns[11], "") << "the columns after a text begin where it ends";
}

// Every length up to three blocks and a few long ones, plain and with a
// byte that becomes a space first, last, or next to the block boundaries.
std::vector<std::string> texts_of_every_shape() {
    std::vector<std::string> texts;
    for (size_t length : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 255, 1000, 4000}) {
        std::string plain;
        for (size_t i = 0; i < length; ++i)
            plain.push_back(static_cast<char>('!' + i % 90));
        texts.push_back(plain);
        for (size_t at : {size_t{0}, length - 1, size_t{15}, size_t{16}, length / 2}) {
            if (at >= length)
                continue;
            for (char control : {'\t', '\n', '\r', '\b', '\f', '\v', '\x01'}) {
                std::string text = plain;
                text[at] = control;
                texts.push_back(text);
            }
        }
    }
    return texts;
}

TEST(KestrowRowTexts, TextsEndingAtAnUnreadablePage) {
    GuardedPage text_page;
    GuardedPage node_page;
    GuardedPage action_page;
    ASSERT_TRUE(text_page.ready() && node_page.ready() && action_page.ready());
    kestrow::RowBuffer buffer;
    for (const std::string &text : texts_of_every_shape()) {
        SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes");
        const std::string node = text.substr(0, text.size() / 3);
        expect_texts(buffer, text, node, text, text_page.at_end(text), node_page.at_end(node),
                     action_page.at_end(text));
    }
}

TEST(KestrowRowTexts, TextsAtEveryAlignment) {
    kestrow::RowBuffer buffer;
    std::vector<char> storage(4200);
    for (const std::string &text : texts_of_every_shape()) {
        for (size_t offset = 0; offset < 16; ++offset) {
            SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes at " + std::to_string(offset));
            char *at = storage.data() + offset;
            memcpy(at, text.c_str(), text.size() + 1);
            expect_texts(buffer, text, "node", text, at, "node", at);
        }
    }
}

// A new buffer is smaller than these rows: it grows under a text already
// partly copied, and those bytes, the columns before them and those after
// come out whole.
TEST(KestrowRowTexts, BufferGrowsUnderATextPartlyCopied) {
    const size_t lengths[] = {3000, 4096, 5000, 9000, 70000};
    for (size_t length : lengths) {
        SCOPED_TRACE("text of " + std::to_string(length) + " bytes");
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(i % 997 == 5 ? '\t' : static_cast<char>('a' + i % 26));
        const std::string node(length / 2, 'n');
        kestrow::RowBuffer fresh;
        expect_texts(fresh, text, node, text, text.c_str(), node.c_str(), text.c_str());
        expect_texts(fresh, text, node, "again", text.c_str(), node.c_str(), "again");
    }
}

}  // namespace
