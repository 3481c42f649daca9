#pragma once
#include <string>

namespace kelvo {

// Replaces the clipboard's content with the text (UTF-8). False when there
// is no clipboard to put it on.
bool CopyTextToClipboard(const std::string& text);

} // namespace kelvo
