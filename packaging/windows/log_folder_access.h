// The access list that the Windows installer gives a log folder it makes:
// the log holds every action's password column, so only the system, the
// administrators and the event manager's account may reach it.
#pragma once
#include <cstddef>

namespace log_folder {

// The folder's descriptor in the system's descriptor language: protected
// from its parent's entries; SYSTEM and Administrators full control on the
// folder and all below; the account (a SID as text, "S-1-5-20"; empty for
// none) may list the folder and add files to it, and read, write, append to
// and delete the files it holds (the module empties the file on a purge,
// cuts back a failed row and moves the file aside when it rotates it), but
// neither make subfolders, delete other entries through the folder, nor
// change any access list. False when it does not fit.
bool descriptor_text(const char *account_sid, char *out, std::size_t size);

// What the installer's deferred step is handed: the folder and the account's
// SID, joined by '|' (a character that neither a Windows path nor a SID
// holds). The split works in place on a copy of the text.
bool join_action_data(const char *folder, const char *account_sid, char *out, std::size_t size);
bool split_action_data(char *data, const char **folder, const char **account_sid);

// Whether two spellings of a folder's path name the same folder as far as
// an installation's record goes: letters of either case, one trailing
// backslash or none. Other spellings count as other folders, so that a
// folder is never taken for one the installer made when it may not be.
bool same_folder(const char *a, const char *b);

}  // namespace log_folder
