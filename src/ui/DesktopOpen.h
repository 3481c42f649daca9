#pragma once
// Opening a folder or a file with the desktop's default handler (the file
// browser for a folder), as the operator would by double-clicking it.
#include <string>

class QWidget;

namespace kelvo {

// Asks the desktop to open `path`. When the path does not exist or no
// handler takes it, says so in an error box over `owner` and returns false:
// a click that does nothing would leave the operator guessing.
bool OpenWithDesktop(QWidget* owner, const std::string& path);

} // namespace kelvo
