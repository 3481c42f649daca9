/*
 * Lists COM ports from two sources: COMn entries in the data folder's ports/ and the fixed device
 * table for 1..96. A mapped number takes that number from the table even when the mapping is dead,
 * so the table device is then not listed either. Only character devices are kept, and table
 * numbers below 33 also need a UART seen in sysfs.
 */
#include "link/ListSerialPorts.h"

#include "link/COM.h"
#include "settings/DataFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>

namespace kelvo {

namespace {

constexpr int kTablePorts = 96;
constexpr int kFirstUsbPort = 33;

// "COMn" with n >= 1 and no leading zero: the number, else 0.
int PortNumber(const std::string& name) {
    // Examples: COM7 gives 7; COM07, COM and COM7x give 0; COM-1 parses to -1, which the caller's
    // > 0 test drops.
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0 || name[3] == '0')
        return 0;
    int number = 0;
    const char* end = name.data() + name.size();
    const auto [ptr, ec] = std::from_chars(name.data() + 3, end, number);
    return ec == std::errc() && ptr == end ? number : 0;
}

bool IsCharDevice(const std::string& path) {
    struct stat st {};
    // stat follows symlinks, so a ports/ link is judged by its target and a dangling one fails.
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The kernel creates ttyS nodes for every possible 8250 slot; only those with
// a detected UART (type not 0) are real ports.
bool HasUart(const std::string& device) {
    const std::string name = std::filesystem::path(device).filename();
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int code = -1;
    // An unreadable or unparsable type file keeps the port rather than hiding it.
    if (!(type >> code))
        return true;
    return code != 0;
}

void AddMappedPorts(const std::string& dataDir, std::map<int, std::string>& found) {
    if (dataDir.empty())
        return;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(dataDir) / "ports";
    // A missing or unreadable ports/ folder sets ec and ends the loop, leaving found empty.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const int number = PortNumber(it->path().filename());
        if (number > 0)
            found[number] = it->path().string();
    }
}

} // namespace

bool ListSerialPorts(std::vector<SerialPortEntry>& list, const std::string& dataDir) {
    const std::string folder = dataDir.empty() ? DataDir() : dataDir;
    std::map<int, std::string> mapped;
    AddMappedPorts(folder, mapped);
    std::vector<SerialPortEntry> ports;
    for (const auto& [number, path] : mapped) {
        // A mapping whose target is gone hides the port: COM n would open it and fail.
        if (IsCharDevice(path))
            ports.push_back({"COM" + std::to_string(number), number, path});
    }
    for (int number = 1; number <= kTablePorts; ++number) {
        if (mapped.count(number) != 0)
            continue;
        const std::string device = StandardDevicePath(number);
        // From 33 on the UART check is skipped; it applies to the ttyS range.
        if (IsCharDevice(device) && (number >= kFirstUsbPort || HasUart(device)))
            ports.push_back({"COM" + std::to_string(number), number, device});
    }
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.name < b.name; });
    list = std::move(ports);
    return true;
}

} // namespace kelvo
