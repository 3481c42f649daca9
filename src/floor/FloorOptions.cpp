/*
 * Parses kelvo-floor's arguments into FloorOptions. Options are accepted as "--name=value" or as a
 * name followed by a separate value, and the helpers check the listen address and the shift list.
 * An option given twice takes its last value. When --shifts never appears, the default shifts are
 * filled in at the end.
 */
#include "floor/FloorOptions.h"

#include "records/ShiftTimes.h"

#include <charconv>

namespace kelvo {

namespace {

bool ParseListen(const std::string& text, std::string& host, int& port) {
    // The last colon splits off the port, so "[::1]:8080" gives host "::1" and port 8080. A bare
    // "::1:8080" is rejected, and so is ":8080", which has an empty address.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string address = text.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    else if (address.find(':') != std::string::npos)
        return false; // an IPv6 address needs its brackets
    const std::string digits = text.substr(colon + 1);
    int value = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The port must be digits only and within 0..65535. For example, "80x" fails on end, and ""
    // fails on digits.empty().
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < 0 ||
        value > 65535)
        return false;
    // host and port are set only on success, so a rejected value leaves the defaults in place.
    host = address;
    port = value;
    return true;
}

// Every item must be a time of day: a mistyped list is an error here, not
// the default's shifts in silence.
bool ParseShifts(const std::string& text, std::vector<int>& starts) {
    size_t items = 0;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        const std::string item =
            text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        // A bad item alone reads as the default's two starts.
        if (ParseShiftStarts(item).size() != 1)
            return false;
        ++items;
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    starts = ParseShiftStarts(text);
    return starts.size() == items;
}

} // namespace

bool ParseFloorOptions(const std::vector<std::string>& args, FloorOptions& options, std::string& error) {
    bool shiftsGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // The "=" split applies only to names starting with "--". "-h" never carries a value.
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name != "--url" && name != "--listen" && name != "--shifts") {
            error = "unknown option " + name;
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            // The next argument is taken as the value even if it looks like an option, so "--url
            // --listen" sets url to "--listen".
            value = args[++i];
        }
        if (name == "--url") {
            options.url = value;
        } else if (name == "--listen") {
            if (!ParseListen(value, options.listenHost, options.listenPort)) {
                error = "--listen wants ADDR:PORT, not " + value;
                return false;
            }
        } else {
            if (!ParseShifts(value, options.shiftStarts)) {
                error = "--shifts wants times of day such as 08:00,20:00, not " + value;
                return false;
            }
            shiftsGiven = true;
        }
    }
    // The default is applied only when no --shifts appeared.
    if (!shiftsGiven)
        options.shiftStarts = ParseShiftStarts(kDefaultShifts);
    return true;
}

} // namespace kelvo
