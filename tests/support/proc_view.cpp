/*
 * Reads a live process's threads and descriptors from Linux's /proc. A directory-listing helper
 * feeds thread_ids, descriptor_count and descriptor_targets, and all_threads_asleep parses each
 * thread's stat file through read_file. A process that has gone leaves an unreadable folder, which
 * each function turns into an empty, false or -1 result.
 */
#include "tests/support/proc_view.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/process.h"

namespace testsupport {

namespace {

// The names in a folder, without "." and ".."; false when it cannot be read.
bool entries_of(const std::string &folder, std::vector<std::string> *names) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (dirent *entry = readdir(dir)) {
        // Skipping every name that starts with a dot drops "." and "..".
        if (entry->d_name[0] != '.')
            names->push_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

std::string proc_folder(pid_t pid, const char *name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

}  // namespace

std::vector<long> thread_ids(pid_t pid) {
    std::vector<std::string> names;
    std::vector<long> ids;
    if (!entries_of(proc_folder(pid, "task"), &names))
        return ids;
    for (const std::string &name : names)
        ids.push_back(strtol(name.c_str(), nullptr, 10));
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool all_threads_asleep(pid_t pid) {
    const std::vector<long> ids = thread_ids(pid);
    for (long id : ids) {
        // The state follows the name in parentheses, which may hold anything.
        const std::string stat = read_file(proc_folder(pid, "task") + "/" + std::to_string(id) + "/stat");
        const size_t name_end = stat.rfind(')');
        // rfind takes the last ')' so a thread name holding ')' cannot mislead the parse. The
        // state is two characters on, past a space: "1234 (a) b) S 1" gives S.
        if (name_end == std::string::npos || name_end + 2 >= stat.size() || stat[name_end + 2] != 'S')
            return false;
    }
    // A process with no readable threads counts as not asleep, so a vanished child never passes.
    return !ids.empty();
}

int descriptor_count(pid_t pid) {
    std::vector<std::string> names;
    return entries_of(proc_folder(pid, "fd"), &names) ? static_cast<int>(names.size()) : -1;
}

std::vector<std::string> descriptor_targets(pid_t pid) {
    std::vector<std::string> names;
    std::vector<std::string> targets;
    const std::string folder = proc_folder(pid, "fd");
    entries_of(folder, &names);
    for (const std::string &name : names) {
        char target[PATH_MAX];
        // readlink does not end the buffer with a terminator, so its returned length bounds the
        // string.
        ssize_t size = readlink((folder + "/" + name).c_str(), target, sizeof target);
        if (size > 0)
            targets.emplace_back(target, static_cast<size_t>(size));
    }
    return targets;
}

}  // namespace testsupport
