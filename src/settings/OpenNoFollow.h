#pragma once
// Opening files in a data folder that other accounts may write in (the
// operators' group shares /var/lib/Kelvo). A member of the group can put a
// symbolic link where a settings file, log or lock file should be; a run as
// root that followed it would read, create or write a file anywhere
// (/etc/shadow, say). These opens never follow a link: they fail with ELOOP
// instead, which SystemErrorText puts in words.
//
// Every file the programs open or create in the data folder goes through
// them; serial ports under ports/ are links by design and do not.
#include <cstdio>
#include <string>
#include <sys/types.h>

namespace kelvo {

// open(2) of path with O_NOFOLLOW and O_CLOEXEC added to flags: a link in
// its last component is refused. For files directly in a folder (the data
// folder's own files). Returns the descriptor, or -1 with errno set.
int OpenNoFollow(const std::string& path, int flags, mode_t mode = 0666);

// Opens relative, a path below folder (such as "templates/kit.fr3"), from
// the folder's descriptor without following a link in any of its components
// and without leaving the folder. -1 with errno (ELOOP for a link, EXDEV for
// a path that would leave the folder) on failure.
int OpenBelowFolder(const std::string& folder, const std::string& relative, int flags, mode_t mode = 0666);

// A log opened for appending, as fopen(path, "abe") but never through a
// link; nullptr with errno set on failure.
FILE* OpenLogNoFollow(const std::string& path);

} // namespace kelvo
