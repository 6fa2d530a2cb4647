// The access list that the installer gives a new log folder, read back by
// the system's own parser: who may do what, and that nobody else appears.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "packaging/windows/log_folder_access.h"

namespace {

// One access-allowed entry of a folder's access list: the account as a string SID, its access mask
// and its inheritance flags.
struct Entry {
    std::string sid;
    DWORD mask;
    BYTE flags;
};

// Parses the SDDL text with the system's own parser, stores the descriptor's control bits in
// *control and returns the list's entries in order. If the text is refused, it records a test
// failure and returns no entries, with *control left as it was.
std::vector<Entry> entries_of(const char *text, SECURITY_DESCRIPTOR_CONTROL *control) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<Entry> entries;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor, nullptr)) {
        ADD_FAILURE() << "the system does not take " << text << ": error " << GetLastError();
        return entries;
    }
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, control, &revision);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    // With no list, or a null one, the loop does not run and no entries come back, so every count
    // check that follows fails.
    for (DWORD i = 0; present && dacl != nullptr && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE *ace = nullptr;
        GetAce(dacl, i, reinterpret_cast<void **>(&ace));
        // Each entry must be an access-allowed one; the fields are read through that layout.
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        char *sid = nullptr;
        // The string SID is copied into the Entry before the system's buffer is freed.
        ConvertSidToStringSidA(&ace->SidStart, &sid);
        entries.push_back({sid, ace->Mask, ace->Header.AceFlags});
        LocalFree(sid);
    }
    LocalFree(descriptor);
    return entries;
}

// Inherited by both the files and the subfolders made inside the folder.
constexpr DWORD kBoth = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// With no account, there must be exactly two entries, in this order (local system, then
// administrators), each with full file access inherited everywhere.
TEST(LogFolderAccess, SystemAndAdministratorsOnlyWithoutAnAccount) {
    char text[512];
    ASSERT_TRUE(log_folder::descriptor_text("", text, sizeof text));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    const auto entries = entries_of(text, &control);
    // A protected list takes no inheritable entries from the parent folder.
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the parent's entries (Users, Everyone) would apply";
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].sid, "S-1-5-18");
    EXPECT_EQ(entries[1].sid, "S-1-5-32-544");
    for (const Entry &entry : entries) {
        EXPECT_EQ(entry.mask, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_EQ(entry.flags, kBoth);
    }
}

// Only the two entries that follow the first two are examined here. Entry 2 governs the folder
// itself and entry 3 governs the files made in it, so their order matters.
TEST(LogFolderAccess, TheAccountCreatesReadsWritesAndRotatesItsFilesButChangesNoAccess) {
    char text[512];
    ASSERT_TRUE(log_folder::descriptor_text("S-1-5-20", text, sizeof text));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    const auto entries = entries_of(text, &control);
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    ASSERT_EQ(entries.size(), 4u);
    const Entry &folder = entries[2], &files = entries[3];
    EXPECT_EQ(folder.sid, "S-1-5-20");
    EXPECT_EQ(files.sid, "S-1-5-20");

    EXPECT_EQ(folder.flags, 0) << "the folder's own entry is not inherited";
    const DWORD folder_needs = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE;
    // A subset test: the mask may hold more than these rights, but none of the forbidden ones
    // below.
    EXPECT_EQ(folder.mask & folder_needs, folder_needs);
    const DWORD folder_never = FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                               FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA;
    EXPECT_EQ(folder.mask & folder_never, 0u);

    // Inherit-only means the entry applies to new files and never to the folder itself.
    EXPECT_EQ(files.flags, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE) << "files only, not the folder";
    // The C runtime opens the log for reading and writing; a purge empties it,
    // a failed row is cut back, a rotation renames it (delete).
    const DWORD files_need = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    EXPECT_EQ(files.mask & files_need, files_need);
    EXPECT_EQ(files.mask & (WRITE_DAC | WRITE_OWNER | FILE_EXECUTE), 0u);
}

// The folder and the SID travel as one string. A folder containing '|' is refused, as is text
// without a '|' or with nothing before it, and a join that does not fit. An empty SID comes back
// empty.
TEST(LogFolderAccess, ActionDataRoundTripAndRefusals) {
    char data[64];
    ASSERT_TRUE(log_folder::join_action_data("D:\\Logs\\Kestrow\\", "S-1-5-20", data, sizeof data));
    const char *folder = nullptr, *sid = nullptr;
    ASSERT_TRUE(log_folder::split_action_data(data, &folder, &sid));
    EXPECT_STREQ(folder, "D:\\Logs\\Kestrow\\");
    EXPECT_STREQ(sid, "S-1-5-20");

    ASSERT_TRUE(log_folder::join_action_data("C:\\L\\", "", data, sizeof data));
    ASSERT_TRUE(log_folder::split_action_data(data, &folder, &sid));
    EXPECT_STREQ(sid, "");

    EXPECT_FALSE(log_folder::join_action_data("C:\\a|b\\", "", data, sizeof data));
    EXPECT_FALSE(
        log_folder::join_action_data("C:\\a-long-folder-name-that-does-not-fit\\", "S-1-5-21-1-2-3-1000", data, 40));
    char no_bar[] = "C:\\L\\";
    EXPECT_FALSE(log_folder::split_action_data(no_bar, &folder, &sid));
    char no_folder[] = "|S-1-5-20";
    EXPECT_FALSE(log_folder::split_action_data(no_folder, &folder, &sid));
}

// The record of a folder the last installation made is matched against the
// new installation's LOGDIR: a false match would let an uninstall remove a
// folder that the administrator made.
TEST(LogFolderAccess, SameFolderAcrossSpellings) {
    struct Case {
        const char *a, *b;
        bool same;
    };
    // Case is ignored and one trailing backslash is ignored, but a doubled one is not. Names that
    // differ in one byte above 0x7F differ. Empty text and a lone backslash match nothing, not
    // even themselves.
    const Case cases[] = {
        {"C:\\Kestrow Logs", "C:\\Kestrow Logs", true},
        {"C:\\Kestrow Logs", "c:\\KESTROW LOGS\\", true},
        {"C:\\Kestrow Logs\\", "C:\\Kestrow Logs", true},
        {"\\\\server\\share\\kestrow", "\\\\SERVER\\share\\Kestrow\\", true},
        {"C:\\Kestrow Logs", "C:\\Kestrow Logs2", false},
        {"C:\\Kestrow Logs", "C:\\Kestrow", false},
        {"C:\\Kestrow Logs\\\\", "C:\\Kestrow Logs", false},
        {"C:\\Logs\\\xc4rger", "C:\\Logs\\\xe4rger", false},
        {"", "", false},
        {"\\", "", false},
    };
    // Each pair is checked both ways, so same_folder must give the same answer in either order.
    for (const Case &c : cases) {
        EXPECT_EQ(log_folder::same_folder(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(log_folder::same_folder(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

// 40 bytes cannot hold the text for a descriptor with an account, so the call must return false.
TEST(LogFolderAccess, TooSmallABufferIsRefused) {
    char text[40];
    EXPECT_FALSE(log_folder::descriptor_text("S-1-5-20", text, sizeof text));
}

}  // namespace
