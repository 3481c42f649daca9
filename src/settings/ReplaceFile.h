#pragma once
// Writing a whole file of the data folder anew: the bytes go to a temporary
// file beside it, reach the disk, and are renamed over the old one, so a
// crash leaves the old file or the new one, never half of either. rename()
// replaces a symbolic link at path itself rather than the file it names, so
// nothing outside the folder is written.
#include <string>
#include <string_view>

namespace kelvo {

// 0 when path holds bytes; otherwise the errno of the step that failed, and
// the old file is left as it was. A regular file keeps its permissions; a new
// one gets 0666 less the umask.
int ReplaceFile(const std::string& path, std::string_view bytes);

} // namespace kelvo
