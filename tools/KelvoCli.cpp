/*
 * Implements kelvo-cli. Run parses the global options, answers help and version, and dispatches
 * the first remaining argument through the static command table to a member function whose int
 * result is the exit status. An option that takes a value is accepted as "--name value" or
 * "--name=value" and handed to ParseLinkOption. Every other token, the command's own arguments
 * included, is kept in order in CliOptions::args. CliDataFolder resolves the data folder for the
 * commands that need one, and these commands use 1 for failure and 2 for bad usage.
 */
#include "KelvoCli.h"

#include "RecordsProgram.h"
#include "firmware/HexImage.h"
#include "firmware/ImageKind.h"
#include "firmware/ImageSummary.h"
#include "firmware/StandImage.h"
#include "settings/DataFolder.h"
#include "settings/SystemErrorText.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace kelvo {

// The table is built once, on the first call, and serves both dispatch in Run and the help
// listing, so a new command needs only an entry here. The records help text carries its own line
// breaks and indentation to line up with the help column.
const std::vector<KelvoCli::Command>& KelvoCli::Commands() {
    static const std::vector<Command> commands = {
        {"paths", "paths", "data folder, running-copy number and this copy's files",
         [](KelvoCli& cli, const CliOptions& o) { return cli.Paths(o); }},
        {"hex-info", "hex-info FILE [--kind K]",
         "what the stand would store of a HEX image (K: test, main, boot)",
         [](KelvoCli& cli, const CliOptions& o) { return cli.HexInfo(o); }},
        {"stand-image", "stand-image FILE", "last address, checksum and length of a stand firmware image",
         [](KelvoCli& cli, const CliOptions& o) { return cli.StandImageInfo(o); }},
        {"status", "status", "one status poll of the stand, in words",
         [](KelvoCli& cli, const CliOptions& o) { return cli.Status(o); }},
        {"write", "write KIND FILE", "store a HEX image on the stand (KIND: test, main, boot)",
         [](KelvoCli& cli, const CliOptions& o) { return cli.WriteImage(o); }},
        {"compare", "compare KIND FILE", "compare the stand's stored image with a HEX file",
         [](KelvoCli& cli, const CliOptions& o) { return cli.CompareImage(o); }},
        {"checksum", "checksum KIND", "length and checksums of a stored image, computed by the stand",
         [](KelvoCli& cli, const CliOptions& o) { return cli.StoredChecksum(o); }},
        {"update-stand", "update-stand FILE [--apply]",
         "write the stand's own firmware; --apply makes the stand take it into use",
         [](KelvoCli& cli, const CliOptions& o) { return cli.UpdateStand(o); }},
        {"eeprom", "eeprom ADDR COUNT", "read COUNT (1..64) bytes of the stand's EEPROM",
         [](KelvoCli& cli, const CliOptions& o) { return cli.ReadEepromBlock(o); }},
        {"page", "page N", "read AT25 page N (0..4095)",
         [](KelvoCli& cli, const CliOptions& o) { return cli.ReadPage(o); }},
        {"dspic-id", "dspic-id", "device and revision ID of the board's dsPIC33",
         [](KelvoCli& cli, const CliOptions& o) { return cli.DsPicId(o); }},
        {"records", "records [OPTIONS]",
         "kit records in time order, CSV (--format jsonl: JSON lines);\n"
         "                          --since/--until YYYY-MM-DD[THH:MM] (a date alone: its whole day);\n"
         "                          --stats: test yield of the range (--server, --url URL: counted by\n"
         "                          the factory database); --sync [--url URL]: send the\n"
         "                          waiting records to the factory database; --rejected: the\n"
         "                          records it refused, with its reasons; --retry-rejected: queue\n"
         "                          them again (and send them when there is a server)",
         &KelvoCli::RecordsCommand},
    };
    return commands;
}

// kelvo-cli hands the records commands to kelvo-cli-records (see
// RecordsProgram.h), which runs them.
int KelvoCli::RecordsCommand(KelvoCli& cli, const CliOptions& options) {
#ifdef KELVO_CLI_RECORDS_ELSEWHERE
    (void)options;
    // Run must already have saved argv_; the parsed options go unused because the whole argument
    // vector is passed on.
    return ExecRecordsProgram(cli.argv_, cli.err_);
#else
    return cli.Records(options);
#endif
}

bool KelvoCli::ParseOptions(int argc, char** argv, CliOptions& options) {
    // Only these options take a value; --debug is a flag, and anything else, --help and --version
    // included, stays in args for Run and the commands.
    static const char* const kWithValue[] = {"--data-dir", "--tcp", "--com", "--timeout"};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--debug") {
            options.debug = true;
            continue;
        }
        bool taken = false;
        for (const char* name : kWithValue) {
            const std::string prefix = std::string(name) + "=";
            std::string value;
            // A bare name takes the next argument as its value, even when that argument starts
            // with "--".
            if (a == name) {
                if (i + 1 >= argc) {
                    err_ << "kelvo-cli: " << name << " needs a value\n";
                    return false;
                }
                value = argv[++i];
            } else if (a.rfind(prefix, 0) == 0) {
                // rfind with position 0 only tests the start of the token, so this matches the
                // "--name=" prefix form.
                value = a.substr(prefix.size());
            } else {
                continue;
            }
            // A value that ParseLinkOption refuses ends parsing, and Run then exits with 2.
            if (!ParseLinkOption(name, value, options))
                return false;
            taken = true;
            break;
        }
        // Because unrecognised tokens keep their order, the command is the first of them wherever
        // the global options stand.
        if (!taken)
            options.args.push_back(a);
    }
    return true;
}

void KelvoCli::PrintHelp() {
    out_ << "kelvo-cli " KELVO_VERSION " - test stand operations without a window\n\n"
         << "Usage: kelvo-cli [OPTIONS] COMMAND [ARGS...]\n\nCommands:\n";
    for (const auto& c : Commands())
        out_ << "  " << c.usage
             << std::string(c.usage ? 24 - std::min<size_t>(23, std::strlen(c.usage)) : 1, ' ') << c.help
             << "\n";
    out_ << "\nOptions:\n"
         << "  --tcp HOST[:PORT]       the stand over TCP (port 4001 by default)\n"
         << "  --com N                 the stand on serial port COM N\n"
         << "  --timeout MS            answer time-out, 50..5000 ms (default 200)\n"
         << "  --debug                 write the protocol log Kelvo.log into the data folder\n"
         << "                          (hex-info: show the reader's debug lines)\n"
         << "  --data-dir DIR          data folder (default: $KELVO_DATA_DIR, /var/lib/Kelvo,\n"
         << "                          ~/.local/share/Kelvo, the program's folder)\n"
         << "  --help                  this text\n"
         << "  --version               the program's version\n";
}

namespace {

// Words for the error message saying who asked for the folder; System, like any value the switch
// does not return on, gives the package wording.
const char* AskedBy(DataDirSource source) {
    switch (source) {
    case DataDirSource::CommandLine:
        return "named by --data-dir";
    case DataDirSource::Environment:
        return "named by KELVO_DATA_DIR";
    case DataDirSource::System:
        break;
    }
    return "made by the package";
}

bool IsFolder(const std::string& dir) {
    std::error_code ec;
    // The error_code overload returns false instead of throwing when the path cannot be examined.
    return std::filesystem::is_directory(dir, ec);
}

std::string WithSlash(std::string dir) {
    // An empty path stays empty, so a caller's empty-means-failure test still holds.
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

std::string CliDataFolder(const CliOptions& options, std::ostream& err, bool reading) {
    DataDirOptions dirs;
    dirs.commandLineDir = options.dataDir;
    DataDirFailure failure;
    // An empty result means the asked-for folder is unusable; failure then names that folder, who
    // asked for it and the system error.
    const std::string dataDir = ResolveDataDir("Kelvo", dirs, &failure);
    if (!dataDir.empty()) {
        ShareNewFilesWithFolderGroup(dataDir);
        return dataDir;
    }
    // Reading needs no right to write there.
    if (reading && IsFolder(failure.dir))
        return WithSlash(failure.dir);
    // Apart from the reading case above, an unusable folder ends here with "" and no fallback.
    err << "kelvo-cli: the data folder " << failure.dir << " (" << AskedBy(failure.source)
        << ") cannot be used: " << SystemErrorText(failure.error)
        << "; no other folder is taken in its place\n";
    return {};
}

int KelvoCli::Paths(const CliOptions& options) {
    const std::string dataDir = CliDataFolder(options, err_);
    if (dataDir.empty())
        return 1;
    // Only looks: the number a window started now would get, released at exit.
    InstanceLockFailure failure;
    // A negative number means the lock file could not be opened; failure holds its path and an
    // errno value for strerror.
    const int n = FindInstanceNumber(dataDir, &failure);
    ReleaseInstanceLock();
    if (n < 0) {
        err_ << "kelvo-cli: cannot open the lock file " << failure.path << ": "
             << std::strerror(failure.error) << "\n";
        return 1;
    }
    // Every per-copy file name is built for copy n; Reports.ini is a single file for the folder.
    out_ << "data folder: " << dataDir << "\n"
         << "next copy: " << n << "\n"
         << "settings: " << dataDir << InstanceFileName("Kelvo", ".ini", n) << "\n"
         << "message log: " << dataDir << InstanceFileName("Obd", ".log", n) << "\n"
         << "history log: " << dataDir << InstanceFileName("History", ".log", n) << "\n"
         << "protocol log: " << dataDir << InstanceFileName("Kelvo", ".log", n) << "\n"
         << "print list: " << dataDir << "Reports.ini\n";
    return 0;
}

namespace {

// Any 32-bit unsigned value in the formats used here fits easily into the 32-character buffer.
std::string Format(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Any other name returns false and leaves kind as it was.
bool ParseKind(const std::string& name, ImageKind& kind) {
    if (name == "test")
        kind = ImageKind::Test;
    else if (name == "main")
        kind = ImageKind::Main;
    else if (name == "boot")
        kind = ImageKind::Boot;
    else
        return false;
    return true;
}

} // namespace

int KelvoCli::HexInfo(const CliOptions& options) {
    std::string path;
    ImageKind kind = ImageKind::Test;
    bool debug = options.debug;
    const auto& a = options.args;
    for (size_t i = 1; i < a.size(); ++i) {
        // A --kind with a missing or unknown value is not consumed; because it starts with "--",
        // it then falls to the usage error below.
        if (a[i] == "--kind" && i + 1 < a.size() && ParseKind(a[i + 1], kind)) {
            ++i;
        } else if (a[i] == "--debug") {
            debug = true;
        } else if (path.empty() && a[i].rfind("--", 0) != 0) {
            path = a[i];
        } else {
            err_ << "kelvo-cli: usage: hex-info FILE [--kind test|main|boot] [--debug]\n";
            return 2;
        }
    }
    if (path.empty()) {
        err_ << "kelvo-cli: usage: hex-info FILE [--kind test|main|boot] [--debug]\n";
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        err_ << "Не найден файл: " << path << "\n";
        return 1;
    }
    const ImageArea* area = FindImageArea(kind);
    HexImage image;
    // The buffer is sized by the capacity of the chosen kind's image area.
    if (!image.Allocate(area->capacity)) {
        err_ << "Не выделена память размером: " << area->capacity << "\n";
        return 1;
    }
    DebugSink sink;
    // With --debug, the reader's debug lines go to the error stream; otherwise an empty sink is
    // passed.
    if (debug)
        sink = [this](const std::string& line) { err_ << line << "\n"; };
    if (!image.Read(path, sink)) {
        err_ << "Не удалось прочитать файл: " << path << "\n";
        return 1;
    }
    const ImageSummary summary = SummarizeImage(image);
    // The lengths are printed as six hex digits, the checksum as four, then each configuration
    // byte as two hex digits on one line.
    out_ << "length: " << Format("0x%06X", static_cast<unsigned>(summary.length)) << "\n"
         << "stored: " << Format("0x%06X", summary.storedLength) << "\n"
         << "pages: " << summary.pages << "\n"
         << "checksum: " << Format("0x%04X", summary.checksum) << "\n"
         << "config:";
    for (uint8_t b : summary.config.bytes)
        out_ << ' ' << Format("%02X", b);
    out_ << "\n";
    return 0;
}

int KelvoCli::StandImageInfo(const CliOptions& options) {
    if (options.args.size() != 2) {
        err_ << "kelvo-cli: usage: stand-image FILE\n";
        return 2;
    }
    const std::string& path = options.args[1];
    std::vector<uint8_t> buffer(kStandImageCapacity);
    // length goes in as the buffer's capacity and is passed by reference to LoadStandImage; the
    // value it holds afterwards is printed.
    int32_t length = static_cast<int32_t>(buffer.size());
    std::string message;
    if (!LoadStandImage(path, buffer.data(), length, message)) {
        err_ << message << "\n";
        return 1;
    }
    // The first four bytes hold the checksum and then the last address, each as a little-endian
    // 16-bit word; bytes 34 12 give 0x1234.
    const unsigned checksum = buffer[0] | buffer[1] << 8;
    const unsigned lastAdr = buffer[2] | buffer[3] << 8;
    out_ << "lastadr: " << Format("0x%04X", lastAdr) << "\n"
         << "checksum: " << Format("0x%04X", checksum) << "\n"
         << "length: " << length << "\n";
    return 0;
}

int KelvoCli::Run(int argc, char** argv) {
    // Saved for RecordsCommand, which may pass the full argument vector on.
    argv_ = argv;
    CliOptions options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    if (options.args.empty() || options.args[0] == "--help" || options.args[0] == "-h" ||
        options.args[0] == "help") {
        PrintHelp();
        // No command at all shows the help but exits with 2; asking for help exits with 0.
        return options.args.empty() ? 2 : 0;
    }
    if (options.args[0] == "--version") {
        out_ << "kelvo-cli " KELVO_VERSION "\n";
        return 0;
    }
    // Names must match exactly, and the first match runs.
    for (const auto& c : Commands())
        if (options.args[0] == c.name)
            return c.run(*this, options);
    err_ << "kelvo-cli: unknown command '" << options.args[0] << "' (see kelvo-cli --help)\n";
    return 2;
}

} // namespace kelvo
