#pragma once
// The command line of kelvo-floor.
#include <string>
#include <vector>

namespace kelvo {

struct FloorOptions {
    std::string url; // libpq connection string or URI; empty: libpq's environment
    std::string listenHost = "127.0.0.1";
    int listenPort = 8080;        // 0: any free port (the one taken is printed)
    std::vector<int> shiftStarts; // minutes after midnight, ascending
    bool help = false;
};

inline constexpr const char* kFloorUsage =
    "usage: kelvo-floor [--url URL] [--listen ADDR:PORT] [--shifts HH:MM,HH:MM...]\n"
    "  --url URL          the factory database (libpq connection string or URI); a read-only role\n"
    "                     is enough; without it libpq's PG* environment variables are used\n"
    "  --listen ADDR:PORT where the page is served (default 127.0.0.1:8080)\n"
    "  --shifts LIST      local times the shifts begin (default 08:00,20:00)\n";

// False with a one-line error for arguments it cannot take.
bool ParseFloorOptions(const std::vector<std::string>& args, FloorOptions& options, std::string& error);

} // namespace kelvo
