// kelvo-stand-sim: a simulated test stand on a TCP port or a pseudo-terminal.
// The first line of standard output is the port number (or the slave path) alone.
#include "SimConsole.h"
#include "StandSimulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace kelvo;

namespace {

const char* const kUsage =
    "usage: kelvo-stand-sim [options]\n"
    "  --port N            TCP port on 127.0.0.1 (default 4001, 0 picks a free one)\n"
    "  --host ADDR         address to listen on (default 127.0.0.1)\n"
    "  --pty               serve a pseudo-terminal instead of TCP\n"
    "  --link PATH         with --pty: also make PATH a symlink to the slave\n"
    "  --scenario NAME|FILE  idle (default), cycle, current, restart or a script\n"
    "  --time-scale X      stand time runs X times faster (default 1)\n"
    "  --seed N            seed of every random choice (default 1)\n"
    "  --stand-number N    stand number kept in the EEPROM\n"
    "  --version MAJOR.MINOR  firmware version to report\n"
    "  --state FILE        keep the memories in FILE across runs\n"
    "  --baud N            pace replies like an 8N1 line at N baud\n"
    "  --imei-digits       'J' sends digit values 0..9 instead of ASCII digits\n"
    "  --chip ok|none|wrong  the dsPIC33 on the board (default ok)\n"
    "  --blank             start with erased memories\n"
    "  --erase-ms N        AT25 sector erase time in stand milliseconds (default 400)\n"
    "  --fault-delay-ms N  lateness of the delay fault (default 5500)\n"
    "  --hold-until-seen   a step that changed the state lasts until the program has taken it in\n"
    "  --hold-limit-ms N   ... but at most N ms past its time or the end of a line fault\n"
    "Commands on standard input: 'help' lists them. Ends on end of input, SIGTERM or SIGINT.\n";

// Base 0 takes decimal, 0x hex and leading-zero octal, so "0x10" gives 16 and "010" gives 8; the
// whole text must be consumed and both bounds are inclusive.
bool ToLong(const char* text, long min, long max, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    return end != text && *end == '\0' && value >= min && value <= max;
}

// Splits at the first dot: "1.2" gives major 1 and minor 2, while "1.2.3" fails because "2.3" is
// not consumed whole by ToLong.
bool ParseVersion(const std::string& text, SimOptions& o) {
    auto dot = text.find('.');
    long major = 0, minor = 0;
    if (dot == std::string::npos || !ToLong(text.substr(0, dot).c_str(), 0, 255, major) ||
        !ToLong(text.substr(dot + 1).c_str(), 0, 255, minor))
        return false;
    o.versionMajor = static_cast<int>(major);
    o.versionMinor = static_cast<int>(minor);
    return true;
}

// False covers both an unknown name and a value out of range, so the caller reports either one as
// a bad option; --port 0 is accepted.
bool ParseNumberOption(const std::string& name, const char* value, SimOptions& o) {
    long v = 0;
    if (name == "--port" && ToLong(value, 0, 65535, v))
        o.port = static_cast<uint16_t>(v);
    else if (name == "--seed" && ToLong(value, 0, LONG_MAX, v))
        o.seed = static_cast<uint64_t>(v);
    else if (name == "--stand-number" && ToLong(value, 0, 255, v))
        o.standNumber = static_cast<int>(v);
    else if (name == "--baud" && ToLong(value, 0, 10000000, v))
        o.baud = static_cast<int>(v);
    else if (name == "--erase-ms" && ToLong(value, 0, 60000, v))
        o.eraseMs = static_cast<int>(v);
    else if (name == "--fault-delay-ms" && ToLong(value, 0, 600000, v))
        o.faultDelayMs = static_cast<int>(v);
    else if (name == "--hold-limit-ms" && ToLong(value, 0, 3600000, v))
        o.holdLimitMs = static_cast<int>(v);
    else
        return false;
    return true;
}

// Any name not matched here falls through to ParseNumberOption, so false means an unknown option
// or a bad value.
bool ParseValueOption(const std::string& name, const char* value, SimOptions& o) {
    if (name == "--host")
        o.host = value;
    else if (name == "--link")
        o.linkPath = value;
    else if (name == "--scenario")
        o.scenario = value;
    else if (name == "--state")
        o.statePath = value;
    else if (name == "--version")
        return ParseVersion(value, o);
    else if (name == "--time-scale") {
        char* end = nullptr;
        o.timeScale = std::strtod(value, &end);
        // strtod accepts forms such as "2.5" or "1e3"; the scale must be above zero and at most
        // 1e6.
        return end != value && *end == '\0' && o.timeScale > 0 && o.timeScale <= 1e6;
    } else if (name == "--chip") {
        std::string c = value;
        if (c != "ok" && c != "none" && c != "wrong")
            return false;
        o.chip = c == "ok" ? ChipKind::Ok : c == "none" ? ChipKind::None : ChipKind::Wrong;
    } else
        return ParseNumberOption(name, value, o);
    return true;
}

// 0: parsed; 1: bad usage; 2: help shown.
int ParseArguments(int argc, char** argv, SimOptions& o) {
    // A later occurrence of an option overrides an earlier one.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 2;
        }
        // These flags take no value; everything else needs the following argument, so a value
        // option given last, with nothing after it, lands in the error branch.
        if (a == "--pty")
            o.transport = SimTransport::Pty;
        else if (a == "--imei-digits")
            o.imeiDigitValues = true;
        else if (a == "--blank")
            o.blank = true;
        else if (a == "--hold-until-seen")
            o.holdUntilSeen = true;
        else if (i + 1 < argc && ParseValueOption(a, argv[i + 1], o))
            ++i;
        else {
            std::fprintf(stderr, "kelvo-stand-sim: bad option or value: %s\n%s", a.c_str(), kUsage);
            return 1;
        }
    }
    return 0;
}

// Serves console commands until end of input, "quit" or a stop signal.
void RunConsole(StandSimulator& sim, int signalFd) {
    SimConsole console(sim);
    std::string pending;
    bool inputOpen = true;
    // QuitRequested is checked once per wake-up, after a whole read's commands have run.
    while (inputOpen && !console.QuitRequested()) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, simply waits again.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The signal is tested before standard input, so a stop signal ends the console even when
        // input is ready too.
        if (fds[1].revents & POLLIN)
            return;
        // Hang-up and error also go on to the read, which then returns zero or less and closes the
        // input.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[1024];
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At end of input the complete lines still buffered are executed; a trailing part without
        // a newline is never executed.
        if (n <= 0) {
            inputOpen = false;
            n = 0;
        }
        pending.append(buffer, static_cast<size_t>(n));
        // Each complete line goes to the console without its newline; the rest stays buffered for
        // the next read.
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            std::string reply = console.Execute(pending.substr(0, eol));
            pending.erase(0, eol + 1);
            // An empty reply prints nothing, but stdout is flushed after every command so a
            // program reading the pipe sees replies at once.
            if (!reply.empty())
                std::printf("%s\n", reply.c_str());
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    SimOptions options;
    // Help exits with 0 and bad usage with 2; a failed start below exits with 1.
    if (int r = ParseArguments(argc, argv, options))
        return r == 2 ? 0 : 2;
    // With SIGPIPE ignored, writing to a peer that has gone returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Block the stop signals before any thread starts, then take them as events.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Threads started later inherit this mask, so SIGTERM and SIGINT cannot end the process
    // through the serving thread and arrive only through signalFd.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

    StandSimulator sim(options);
    std::string error;
    // When signalfd failed, the short-circuit means Start is never called.
    if (signalFd < 0 || !sim.Start(&error)) {
        std::fprintf(stderr, "kelvo-stand-sim: %s\n", signalFd < 0 ? "signalfd failed" : error.c_str());
        return 1;
    }
    // This line is the first on standard output and is flushed at once, so a parent process can
    // read the port or slave path before any console output.
    if (options.transport == SimTransport::Pty)
        std::printf("%s\n", sim.SlavePath().c_str());
    else
        std::printf("%u\n", static_cast<unsigned>(sim.Port()));
    std::fflush(stdout);

    RunConsole(sim, signalFd);
    // Runs once the console returns, whether on end of input, quit or a stop signal, and saves the
    // memories when a state file is set.
    sim.Stop();
    ::close(signalFd);
    return 0;
}
