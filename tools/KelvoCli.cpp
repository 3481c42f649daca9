#include "KelvoCli.h"

#include "settings/DataFolder.h"

#include <cstring>

namespace kelvo {

const std::vector<KelvoCli::Command>& KelvoCli::Commands() {
    static const std::vector<Command> commands = {
        {"paths", "paths", "data folder, running-copy number and this copy's files",
         [](KelvoCli& cli, const CliOptions& o) { return cli.Paths(o); }},
    };
    return commands;
}

bool KelvoCli::ParseOptions(int argc, char** argv, CliOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data-dir") {
            if (i + 1 >= argc) {
                err_ << "kelvo-cli: --data-dir needs a folder\n";
                return false;
            }
            options.dataDir = argv[++i];
        } else if (a.rfind("--data-dir=", 0) == 0) {
            options.dataDir = a.substr(std::strlen("--data-dir="));
        } else {
            options.args.push_back(a);
        }
    }
    return true;
}

void KelvoCli::PrintHelp() {
    out_ << "kelvo-cli " KELVO_VERSION " - test stand operations without a window\n\n"
         << "Usage: kelvo-cli [--data-dir DIR] COMMAND [ARGS...]\n\nCommands:\n";
    for (const auto& c : Commands())
        out_ << "  " << c.usage
             << std::string(c.usage ? 24 - std::min<size_t>(23, std::strlen(c.usage)) : 1, ' ') << c.help
             << "\n";
    out_ << "\nOptions:\n"
         << "  --data-dir DIR          data folder (default: $KELVO_DATA_DIR, /var/lib/Kelvo,\n"
         << "                          ~/.local/share/Kelvo, the program's folder)\n"
         << "  --help                  this text\n"
         << "  --version               the program's version\n";
}

int KelvoCli::Paths(const CliOptions& options) {
    DataDirOptions dirs;
    dirs.commandLineDir = options.dataDir;
    const std::string dataDir = ResolveDataDir("Kelvo", dirs);
    // Only looks: the number a window started now would get, released at exit.
    const int n = FindInstanceNumber(dataDir);
    ReleaseInstanceLock();
    out_ << "data folder: " << dataDir << "\n"
         << "next copy: " << n << "\n"
         << "settings: " << dataDir << InstanceFileName("Kelvo", ".ini", n) << "\n"
         << "message log: " << dataDir << InstanceFileName("Obd", ".log", n) << "\n"
         << "history log: " << dataDir << InstanceFileName("History", ".log", n) << "\n"
         << "protocol log: " << dataDir << InstanceFileName("Kelvo", ".log", n) << "\n"
         << "print list: " << dataDir << "Reports.ini\n";
    return 0;
}

int KelvoCli::Run(int argc, char** argv) {
    CliOptions options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    if (options.args.empty() || options.args[0] == "--help" || options.args[0] == "-h" ||
        options.args[0] == "help") {
        PrintHelp();
        return options.args.empty() ? 2 : 0;
    }
    if (options.args[0] == "--version") {
        out_ << "kelvo-cli " KELVO_VERSION "\n";
        return 0;
    }
    for (const auto& c : Commands())
        if (options.args[0] == c.name)
            return c.run(*this, options);
    err_ << "kelvo-cli: unknown command '" << options.args[0] << "' (see kelvo-cli --help)\n";
    return 2;
}

} // namespace kelvo
