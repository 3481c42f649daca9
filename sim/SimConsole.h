#pragma once
// Line commands that steer a running simulator by hand (kelvo-stand-sim reads
// them on standard input). See sim/README.md for the list.
#include <string>

namespace kelvo {

class StandSimulator;

class SimConsole {
public:
    explicit SimConsole(StandSimulator& simulator) : sim_(simulator) {}

    // Runs one command line and returns what to print (may be empty).
    std::string Execute(const std::string& line);
    bool QuitRequested() const { return quit_; }

private:
    std::string SetValue(const std::string& what, std::istream& args);
    std::string Current(std::istream& args);
    std::string Fault(std::istream& args);
    std::string Dump(std::istream& args);
    std::string PokeEeprom(std::istream& args);
    std::string Stats() const;
    std::string Status() const;
    std::string Text(std::istream& args);

    StandSimulator& sim_;
    bool quit_ = false;
};

std::string SimConsoleHelp();

} // namespace kelvo
