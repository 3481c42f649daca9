/*
 * Sets any tty speed by reading termios2, swapping the baud code for BOTHER and writing the result
 * back.
 */
#include "link/SerialSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kelvo {

bool SetArbitrarySpeed(int fd, int bitsPerSecond) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // The input speed field sits IBSHIFT bits above the output one, so both are cleared.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(bitsPerSecond);
    tio.c_ospeed = static_cast<speed_t>(bitsPerSecond);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

} // namespace kelvo
