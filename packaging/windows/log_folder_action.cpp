// The installer's steps for the log folder (a custom action library, run by
// Windows Installer, never installed):
//   NoteOwnLogFolder, before the components are chosen: when the folder
//     named by LogFolder does not exist, or is the one that the last
//     installation made (LOGFOLDERMADE, its record), sets LogFolderOwned,
//     the condition of the component that makes the folder. Only a folder
//     that component made is removed at the uninstall (when empty): one
//     that the administrator made beforehand stays.
//   NoteNewLogFolder, before the folders are made: when the folder named by
//     LogFolder does not exist yet, hands it and the SID of the account in
//     EVENTMANAGERACCOUNT (a name or a SID; may be empty) to the next step.
//     An account that the system does not know fails the installation
//     before anything has changed.
//   SecureLogFolder, deferred, as the system, after the folders are made:
//     gives that folder its own access list (log_folder_access.h). A folder
//     that existed already, one the administrator named, is left as it is.
// Each step writes what it did into the installation log.
#include <windows.h>
#include <aclapi.h>
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>

#include "packaging/windows/log_folder_access.h"

namespace {

constexpr DWORD kTextSize = 2048;

void report(MSIHANDLE install, bool failure, const char *format, const char *a, const char *b = "") {
    char text[kTextSize];
    std::snprintf(text, sizeof text, format, a, b);
    // The text goes in as field 1 of a "[1]" template, so that brackets in a
    // path or an account name are not taken for fields.
    MSIHANDLE record = MsiCreateRecord(1);
    MsiRecordSetStringA(record, 0, "[1]");
    MsiRecordSetStringA(record, 1, text);
    const int type =
        failure ? static_cast<int>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR) : static_cast<int>(INSTALLMESSAGE_INFO);
    MsiProcessMessage(install, static_cast<INSTALLMESSAGE>(type), record);
    MsiCloseHandle(record);
}

bool property(MSIHANDLE install, const char *name, char *out, DWORD size) {
    DWORD length = size;
    return MsiGetPropertyA(install, name, out, &length) == ERROR_SUCCESS;
}

void system_text(DWORD code, char *out, DWORD size) {
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), out, size, nullptr) == 0) {
        std::snprintf(out, size, "error %lu", static_cast<unsigned long>(code));
    }
}

// A SID as text ("S-1-5-20") from an account name or a SID given as text,
// which also serves where a well-known name is spelt in another language.
bool account_sid(const char *account, char *out, DWORD size, DWORD *error) {
    PSID sid = nullptr;
    BYTE named[SECURITY_MAX_SID_SIZE];
    if (std::strncmp(account, "S-1-", 4) == 0) {
        if (!ConvertStringSidToSidA(account, &sid)) {
            *error = GetLastError();
            return false;
        }
    } else {
        DWORD sid_size = sizeof named;
        char domain[256];
        DWORD domain_size = sizeof domain;
        SID_NAME_USE use;
        if (!LookupAccountNameA(nullptr, account, named, &sid_size, domain, &domain_size, &use)) {
            *error = GetLastError();
            return false;
        }
    }
    char *text = nullptr;
    const bool converted = ConvertSidToStringSidA(sid != nullptr ? sid : named, &text) != 0;
    *error = converted ? ERROR_SUCCESS : GetLastError();
    if (converted) {
        std::snprintf(out, size, "%s", text);
        LocalFree(text);
    }
    if (sid != nullptr)
        LocalFree(sid);
    return converted;
}

bool folder_exists_or_unknown(const char *folder) {
    if (GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall NoteOwnLogFolder(MSIHANDLE install) {
    char folder[kTextSize], made[kTextSize];
    if (!property(install, "LogFolder", folder, kTextSize) || !property(install, "LOGFOLDERMADE", made, kTextSize)) {
        report(install, true, "The log folder or the last installation's record of it could not be read.", "");
        return ERROR_INSTALL_FAILURE;
    }
    const char *note;
    if (!folder_exists_or_unknown(folder)) {
        note = "Log folder %s is made by this installation: an uninstall removes it when it is empty.";
    } else if (log_folder::same_folder(folder, made)) {
        note = "Log folder %s was made by the installation that this one replaces: an uninstall removes it when it is "
               "empty.";
    } else {
        report(install, false, "Log folder %s was not made by this product: an uninstall leaves it.", folder);
        return ERROR_SUCCESS;
    }
    if (MsiSetPropertyA(install, "LogFolderOwned", "1") != ERROR_SUCCESS) {
        report(install, true, "Log folder %s: its owner cannot be noted.", folder);
        return ERROR_INSTALL_FAILURE;
    }
    report(install, false, note, folder);
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall NoteNewLogFolder(MSIHANDLE install) {
    char folder[kTextSize], account[kTextSize], sid[256] = "";
    if (!property(install, "LogFolder", folder, kTextSize) ||
        !property(install, "EVENTMANAGERACCOUNT", account, kTextSize)) {
        report(install, true, "The log folder or the event manager's account could not be read.", "");
        return ERROR_INSTALL_FAILURE;
    }
    DWORD error = ERROR_SUCCESS;
    if (account[0] != '\0' && !account_sid(account, sid, sizeof sid, &error)) {
        char reason[512];
        system_text(error, reason, sizeof reason);
        report(install, true, "EVENTMANAGERACCOUNT: the account '%s' is not known here: %s", account, reason);
        return ERROR_INSTALL_FAILURE;
    }
    if (folder_exists_or_unknown(folder)) {
        report(install, false, "Log folder %s exists: its access list is left as it is.", folder);
        return ERROR_SUCCESS;
    }
    char data[kTextSize];
    if (!log_folder::join_action_data(folder, sid, data, sizeof data) ||
        MsiSetPropertyA(install, "SecureLogFolder", data) != ERROR_SUCCESS) {
        report(install, true, "Log folder %s: the path cannot be handed on.", folder);
        return ERROR_INSTALL_FAILURE;
    }
    report(install, false, "Log folder %s is new: open to SYSTEM, Administrators and %s only.", folder,
           account[0] != '\0' ? account : "no other account");
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall SecureLogFolder(MSIHANDLE install) {
    char data[kTextSize];
    if (!property(install, "CustomActionData", data, kTextSize))
        return ERROR_INSTALL_FAILURE;
    if (data[0] == '\0')
        return ERROR_SUCCESS;  // no new folder
    const char *folder = nullptr, *sid = nullptr;
    char descriptor[512];
    if (!log_folder::split_action_data(data, &folder, &sid) ||
        !log_folder::descriptor_text(sid, descriptor, sizeof descriptor)) {
        report(install, true, "Log folder: bad data from the installer: %s", data);
        return ERROR_INSTALL_FAILURE;
    }
    PSECURITY_DESCRIPTOR made = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    DWORD error = ERROR_SUCCESS;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(descriptor, SDDL_REVISION_1, &made, nullptr) ||
        !GetSecurityDescriptorDacl(made, &present, &dacl, &defaulted)) {
        error = GetLastError();
    } else {
        error = SetNamedSecurityInfoA(const_cast<char *>(folder), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      dacl, nullptr);
    }
    if (made != nullptr)
        LocalFree(made);
    if (error != ERROR_SUCCESS) {
        char reason[512];
        system_text(error, reason, sizeof reason);
        report(install, true, "Log folder %s: its access list could not be set: %s", folder, reason);
        return ERROR_INSTALL_FAILURE;
    }
    report(install, false, "Log folder %s: access list set to %s", folder, descriptor);
    return ERROR_SUCCESS;
}
