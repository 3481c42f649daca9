#pragma once
// Line speeds termios has no constant for (56000 bits per second in the baud
// table). Kept apart because the kernel's termios2 header cannot share a
// translation unit with <termios.h>.

namespace kelvo {

// Sets input and output speed of an open tty to any rate. True on success.
bool SetArbitrarySpeed(int fd, int bitsPerSecond);

} // namespace kelvo
