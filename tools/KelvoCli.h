#pragma once
// Command-line front end: the operations of the program without a window,
// for service engineers and production scripts. Exit status 0 only on success.
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvo {

class TASK_LIST;
class RecordStore;
struct TimeRange;

struct CliOptions {
    std::string dataDir;           // --data-dir
    std::string host;              // --tcp HOST[:PORT]
    uint16_t tcpPort = 4001;       //
    int comPort = 0;               // --com N
    int timeoutMs = 200;           // --timeout MS
    bool debug = false;            // --debug
    std::vector<std::string> args; // the command and its arguments
};

// The data folder of --data-dir, or the one the program would find. Where
// the operators' group shares it, files the command creates there are the
// group's too (see ShareNewFilesWithFolderGroup). A folder that was asked
// for (--data-dir, $KELVO_DATA_DIR, the installed /var/lib/Kelvo) and cannot
// be used gives "", its reason said on err: another folder would hold other
// kit numbers and other records. A command that only reads (reading) takes
// such a folder as it is when it is there.
std::string CliDataFolder(const CliOptions& options, std::ostream& err, bool reading = false);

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
    bool ParseLinkOption(const std::string& name, const std::string& value, CliOptions& options);

    // Commands that talk to the stand.
    int Status(const CliOptions& options);
    int WriteImage(const CliOptions& options);
    int CompareImage(const CliOptions& options);
    int StoredChecksum(const CliOptions& options);
    int UpdateStand(const CliOptions& options);
    int ReadEepromBlock(const CliOptions& options);
    int ReadPage(const CliOptions& options);
    int DsPicId(const CliOptions& options);
    int FirmwareCommand(const CliOptions& options, bool write);

    // Where a command's answer comes from: nowhere (the outcome is the
    // answer), the window calls, or the debug lines of its task.
    enum class Answers { None, Window, DebugLines };
    // Opens the link, runs one task and reports the outcome as an exit status.
    int RunOnStand(const CliOptions& options, Answers answers, const std::function<bool(TASK_LIST&)>& queue);
    // Kit records (KelvoCliRecords.cpp), run here or in kelvo-cli-records.
    static int RecordsCommand(KelvoCli& cli, const CliOptions& options);
    int Records(const CliOptions& options);
    int ExportRecords(RecordStore& store, const TimeRange& range, bool jsonLines);
    int RecordStats(RecordStore& store, const TimeRange& range);
    int ServerStats(const std::string& url, const TimeRange& range);
    int ListRejected(RecordStore& store, bool jsonLines);
    int RetryRejected(const std::string& dataDir, const std::string& dbPath, const std::string& url);
    int SyncRecords(const std::string& dataDir, const std::string& dbPath, const std::string& url);

    int Usage(const char* usage);
    int NoLink();

    std::ostream& out_;
    std::ostream& err_;
    char** argv_ = nullptr; // as given to Run, for the records program
};

} // namespace kelvo
