#pragma once
// The file mode creation mask of this process, read without changing it.
#include <sys/types.h>

namespace kelvo {

// From the "Umask:" line of /proc/self/status; the usual 022 when the kernel
// does not give it. (Setting the mask to read it back would race with every
// thread that creates a file meanwhile.)
mode_t ProcessUmask();

} // namespace kelvo
