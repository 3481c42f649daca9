/*
 * Reads this process's umask from /proc/self/status without changing it, falling back to 022.
 */
#include "settings/ProcessUmask.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvo {

namespace {

constexpr mode_t kUsualUmask = 022;

} // namespace

mode_t ProcessUmask() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return kUsualUmask;
    mode_t mask = kUsualUmask;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Umask:", 6) != 0)
            continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(line + 6, &end, 8);
        if (end != line + 6 && value <= 0777)
            mask = static_cast<mode_t>(value);
        break;
    }
    std::fclose(status);
    return mask;
}

} // namespace kelvo
