/*
 * This machine's name from gethostname(), or empty when the call fails.
 */
#include "records/HostName.h"

#include <unistd.h>

namespace kelvo {

std::string ThisHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace kelvo
