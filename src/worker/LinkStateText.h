#pragma once
// What the status bar says while a serial link is gone or cannot be opened
// (UTF-8). The worker shows each text once, as it changes.
#include <string>

namespace kelvo {

// The port hung up or failed on a read or write (adapter pulled out).
std::string SerialLostText(int comPort);
// The port could not be opened; error is its errno, device the path tried.
std::string SerialOpenFailedText(int comPort, const std::string& device, int error);

} // namespace kelvo
