#pragma once
// Command-line front end: the operations of the program without a window,
// for service engineers and production scripts. Exit status 0 only on success.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvo {

struct CliOptions {
    std::string dataDir;           // --data-dir
    std::vector<std::string> args; // the command and its arguments
};

class KelvoCli {
public:
    KelvoCli(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    int Run(int argc, char** argv);

private:
    struct Command {
        const char* name;
        const char* usage;
        const char* help;
        std::function<int(KelvoCli&, const CliOptions&)> run;
    };
    static const std::vector<Command>& Commands();
    bool ParseOptions(int argc, char** argv, CliOptions& options);
    void PrintHelp();
    int Paths(const CliOptions& options);
    int HexInfo(const CliOptions& options);
    int StandImageInfo(const CliOptions& options);

    std::ostream& out_;
    std::ostream& err_;
};

} // namespace kelvo
