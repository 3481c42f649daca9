#pragma once
// What the status bar and the message list say while the link is gone or
// cannot be opened, and when something escaped the worker (UTF-8). The
// worker shows each text once, as it changes.
#include <cstdint>
#include <string>

namespace kelvo {

// link names it: "COM7" or "192.168.0.10:4001".
// The port hung up or failed, or the connection was closed or reset.
std::string LinkLostText(const std::string& link);
// Requests went unanswered for `seconds`.
std::string SilentLinkText(const std::string& link, int seconds);
// The first good reply after an outage of `seconds`.
std::string LinkBackText(const std::string& link, int seconds);
// A task (code and arguments) threw; what is the exception's text, empty
// when it had none.
std::string TaskEscapedText(int32_t code, int32_t a, uint16_t b, const std::string& what);
// The poll loop or the link's opening threw.
std::string EscapedText(const std::string& what);
// The port could not be opened; error is its errno, device the path tried.
std::string SerialOpenFailedText(int comPort, const std::string& device, int error);

} // namespace kelvo
