#pragma once
// The data folder every run-time file lives in, and the running-copy number
// that keeps the files of several copies on one PC apart.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kelvo {

struct DataDirOptions {
    std::string commandLineDir; // --data-dir DIR, empty when not given
    std::string programDir;     // folder of the executable, the last resort
    std::string systemDir = "/var/lib";
};

// Where an asked-for data folder came from.
enum class DataDirSource { CommandLine, Environment, System };

// A data folder that was asked for and cannot be used.
struct DataDirFailure {
    DataDirSource source = DataDirSource::CommandLine;
    std::string dir;
    int error = 0; // errno
};

// Resolves and creates the data folder (always ends with '/'): --data-dir,
// then $KELVO_DATA_DIR, then <systemDir>/<folderName> when it exists (as the
// package makes it) or can be created, then $XDG_DATA_HOME/<folderName>
// (~/.local/share/<folderName>), then the program's folder.
//
// The first three are asked for: one that cannot be used (not a folder, not
// writable, not creatable where it was named) ends the search. With failure
// given, that returns "" and failure says which and why; a program must not
// run elsewhere then, where its kit numbers would start again and its records
// never reach the others. Without it, the search goes on as a last resort for
// tools that only look.
std::string ResolveDataDir(std::string_view folderName, const DataDirOptions& options,
                           DataDirFailure* failure = nullptr);

// A data folder with the set-group-ID bit (as the package makes
// /var/lib/Kelvo for the operators' group) is shared by the accounts of its
// group, one shift after another. There, every file this program creates
// gives the group what it gives its owner, whatever umask the account's
// session has (022 is common), so the next account can go on writing the
// settings, logs, lock files and kit records; other accounts get nothing, as
// the settings hold the settings password and the kit records server's URL
// (022 becomes 007). Changes the process's umask
// accordingly (call it before other threads start) and returns the umask in
// force; elsewhere the umask stays as it is.
mode_t ShareNewFilesWithFolderGroup(const std::string& dataDir);

// A lock file that could not be opened: with it unknown, so is whether
// another copy runs on the same files.
struct InstanceLockFailure {
    std::string path;
    int error = 0; // errno
};

// Finds this copy's number by advisory locks on "instance-<n>.lock" in
// dataDir and keeps the lock for the life of the process (the kernel frees
// it when the process ends, however it ends). No lock held by anyone: 0;
// otherwise the first n >= 1 whose lock is free. -1 when a lock file cannot
// be opened (failure, when given, says which and why): the number would be a
// guess, and two copies on one settings file and one set of logs is what the
// locks are there to prevent.
int FindInstanceNumber(const std::string& dataDir, InstanceLockFailure* failure = nullptr);

// Releases the lock taken by FindInstanceNumber (for tests and clean exits).
void ReleaseInstanceLock();

// "Kelvo" + ".ini" for copy 0, "Kelvo" + n + ".ini" for copy n.
std::string InstanceFileName(std::string_view base, std::string_view extension, int instance);

// Program-wide values, set once at start before any file is opened.
const std::string& DataDir();
int InstanceNumber();
void SetDataDir(std::string dir);
void SetInstanceNumber(int n);

// The executable's folder, ending with '/'.
std::string ProgramDir();

} // namespace kelvo
