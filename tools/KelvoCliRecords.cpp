// kelvo-cli records: the kit records of this PC for other programs (CSV or
// JSON lines), the test yield of a range, and sending the waiting records
// to the factory database.
#include "KelvoCli.h"
#include "records/HidePasswords.h"
#include "records/IsoTime.h"
#include "records/RecordExport.h"
#include "records/RecordSender.h"
#include "records/ShiftStats.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"

#include <filesystem>
#include <map>
#include <vector>

namespace kelvo {

namespace {

// Printed after the specific message whenever Records refuses its arguments.
constexpr const char* kUsage =
    "kelvo-cli: usage: records [--since YYYY-MM-DD[THH:MM]] [--until YYYY-MM-DD[THH:MM]] "
    "[--format csv|jsonl] | --stats [range] [--server | --url URL] | --sync [--url URL] | --rejected "
    "[--format csv|jsonl] | --retry-rejected [--url URL]\n";

// Filled by ParseRecordsArgs; an omitted --since or --until leaves that side of the range at
// TimeRange's own default.
struct RecordsArgs {
    TimeRange range;
    std::string format = "csv";
    bool stats = false;
    bool sync = false;
    bool server = false; // --stats counted by the factory database
    bool rejected = false;
    bool retryRejected = false;
    std::string url;
};

// A date alone reaches to the end of that day; a time is the moment itself.
bool ParseBound(const std::string& text, bool until, int64_t& ms) {
    bool dateOnly = false;
    if (!ParseLocalTime(text, ms, dateOnly))
        return false;
    // For --until only, a bare date moves to the next local midnight, so the named day is covered;
    // --since keeps the day's start.
    if (until && dateOnly)
        ms = NextLocalMidnight(ms);
    return true;
}

bool ParseRecordsArgs(const std::vector<std::string>& args, RecordsArgs& a, std::ostream& err) {
    for (size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        const size_t eq = name.find('=');
        // Only tokens starting with "--" are split at '='. A value given as a separate argument is
        // taken whole, '=' included.
        const bool inlineValue = name.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // A flag written with "=value" is not taken as the flag; it falls through to the
        // unknown-argument error.
        if (name == "--stats" && !inlineValue) {
            a.stats = true;
            continue;
        }
        if (name == "--sync" && !inlineValue) {
            a.sync = true;
            continue;
        }
        if (name == "--server" && !inlineValue) {
            a.server = true;
            continue;
        }
        if (name == "--rejected" && !inlineValue) {
            a.rejected = true;
            continue;
        }
        if (name == "--retry-rejected" && !inlineValue) {
            a.retryRejected = true;
            continue;
        }
        // Anything else, a bare word included, is refused.
        if (name != "--since" && name != "--until" && name != "--format" && name != "--url") {
            err << "kelvo-cli: records: unknown argument '" << args[i] << "'\n";
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                err << "kelvo-cli: records: " << name << " needs a value\n";
                return false;
            }
            value = args[++i];
        }
        if (name == "--format") {
            if (value != "csv" && value != "jsonl") {
                err << "kelvo-cli: records: --format is csv or jsonl\n";
                return false;
            }
            a.format = value;
        } else if (name == "--url") {
            a.url = value;
        } else if (!ParseBound(value, name == "--until", name == "--since" ? a.range.fromMs : a.range.toMs)) {
            err << "kelvo-cli: records: " << name << " takes YYYY-MM-DD or YYYY-MM-DDTHH:MM, not '" << value
                << "'\n";
            return false;
        }
    }
    // At most one of the four modes; with none, the records are exported.
    if (int(a.stats) + int(a.sync) + int(a.rejected) + int(a.retryRejected) > 1) {
        err << "kelvo-cli: records: --stats, --sync, --rejected and --retry-rejected do not go together\n";
        return false;
    }
    // --retry-rejected also accepts --url, since it may send after queueing again.
    if ((a.server || !a.url.empty()) && !a.stats && !a.sync && !a.retryRejected) {
        err << "kelvo-cli: records: --server and --url go with --stats or --sync\n";
        return false;
    }
    // Sync takes its servers from the copies' settings or from --url, never from --server.
    if (a.server && a.sync) {
        err << "kelvo-cli: records: --server goes with --stats\n";
        return false;
    }
    return true;
}

// The server of copy 0's settings.
std::string ConfiguredUrl(const std::string& dataDir) {
    TFastIniFile ini(dataDir + InstanceFileName("Kelvo", ".ini", 0));
    return ReadText(ini, Keys::RecordsUrl);
}

// The running copies' servers: the Url of every settings file in the data
// folder that has one (Kelvo.ini: copy 0, Kelvo<n>.ini: copy n).
std::map<int, std::string> CopyUrls(const std::string& dataDir) {
    std::map<int, std::string> urls;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir, ec)) {
        const std::string name = entry.path().filename().string();
        // The name must begin with "Kelvo", end with ".ini" and be at least 9 characters, so
        // "Kelvo.ini" passes with an empty number.
        if (name.rfind("Kelvo", 0) != 0 || name.size() < 9 || name.substr(name.size() - 4) != ".ini")
            continue;
        // The text between prefix and suffix: "Kelvo12.ini" gives "12".
        const std::string number = name.substr(5, name.size() - 9);
        // Digits only, no leading zero and at most four digits, which keeps stoi in range and
        // skips names such as "Kelvo01.ini" or "KelvoOld.ini".
        if (number.find_first_not_of("0123456789") != std::string::npos ||
            (number.size() > 1 && number[0] == '0') || number.size() > 4)
            continue;
        const int copy = number.empty() ? 0 : std::stoi(number);
        // The name must be exactly the one InstanceFileName builds for that copy; this skips
        // "Kelvo0.ini", which parses as copy 0 while copy 0's file is Kelvo.ini.
        if (InstanceFileName("Kelvo", ".ini", copy) != name)
            continue;
        TFastIniFile ini(dataDir + name);
        const std::string url = ReadText(ini, Keys::RecordsUrl);
        // Copies without a Url are left out, so the map names only copies that have somewhere to
        // send.
        if (!url.empty())
            urls[copy] = url;
    }
    return urls;
}

// Time allowed for the server's count, 30 seconds.
constexpr int kServerStatsMs = 30000;

} // namespace

int KelvoCli::Records(const CliOptions& options) {
    RecordsArgs a;
    if (!ParseRecordsArgs(options.args, a, err_)) {
        err_ << kUsage;
        return 2;
    }
    // Reading needs no right to write in the folder; sending and queueing again do.
    const std::string dataDir = CliDataFolder(options, err_, !a.sync && !a.retryRejected);
    if (dataDir.empty())
        return 1;
    // Where the window writes: beside a Kelvo.db that is not ours.
    const RecordsFile file = ChooseRecordsFile(dataDir);
    // The notice goes to the error stream, so the output stream carries only records.
    if (!file.notice.empty())
        err_ << file.notice << "\n";
    const std::string& dbPath = file.path;
    // Sync, queueing again and server counting open the database themselves or not at all, so they
    // run before the existence check.
    if (a.sync)
        return SyncRecords(dataDir, dbPath, a.url);
    if (a.retryRejected)
        return RetryRejected(dataDir, dbPath, a.url);
    if (a.stats && (a.server || !a.url.empty()))
        return ServerStats(a.url.empty() ? ConfiguredUrl(dataDir) : a.url, a.range);
    std::error_code ec;
    // A missing database is reported with status 1 before any attempt to open it.
    if (!std::filesystem::exists(dbPath, ec)) {
        err_ << "Нет базы записей: " << dbPath << "\n";
        return 1;
    }
    RecordStore store;
    std::string error;
    if (!store.OpenReadOnly(dbPath, &error)) {
        err_ << "Не удалось открыть базу записей " << dbPath << ": " << error << "\n";
        return 1;
    }
    if (a.stats)
        return RecordStats(store, a.range);
    if (a.rejected)
        return ListRejected(store, a.format == "jsonl");
    return ExportRecords(store, a.range, a.format == "jsonl");
}

int KelvoCli::ExportRecords(RecordStore& store, const TimeRange& range, bool jsonLines) {
    // Output is collected and written in chunks of about 1 MiB; the extra 4 KiB reserved leaves
    // room for the record that crosses the mark.
    constexpr size_t kFlushAt = 1 << 20;
    // CSV starts with its header line; JSON lines have none.
    std::string buffer = jsonLines ? std::string() : CsvHeader();
    buffer.reserve(kFlushAt + 4096);
    std::string error;
    const bool ok = store.ForEach(
        range,
        [&](const KitRecord& r) {
            if (jsonLines)
                AppendJsonLine(buffer, r);
            else
                AppendCsv(buffer, r);
            if (buffer.size() >= kFlushAt) {
                out_.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                buffer.clear();
            }
            // The stream state goes back to ForEach, so a failed write is reported to it at once.
            return static_cast<bool>(out_);
        },
        &error);
    // Writes whatever remains, which is only the CSV header when the range holds no records.
    out_.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out_.flush();
    if (!ok) {
        err_ << "Ошибка чтения базы записей: " << error << "\n";
        return 1;
    }
    // A failed output stream gives status 1 even when reading succeeded.
    return out_ ? 0 : 1;
}

int KelvoCli::RecordStats(RecordStore& store, const TimeRange& range) {
    StatsBuilder builder;
    std::string error;
    if (!store.ForEach(
            range,
            [&](const KitRecord& r) {
                builder.Add(r);
                return true;
            },
            &error)) {
        err_ << "Ошибка чтения базы записей: " << error << "\n";
        return 1;
    }
    // The yield is printed only after every record in the range has been added.
    out_ << StatsText(builder.Finish(0, 0));
    return 0;
}

int KelvoCli::ListRejected(RecordStore& store, bool jsonLines) {
    // The rejected list adds a reason column (or field) and is built whole in memory before
    // printing, unlike the chunked export.
    std::string text = jsonLines ? std::string() : CsvHeader("reason");
    std::string error;
    const bool ok = store.ForEachRejected(
        [&](const KitRecord& r, const std::string& reason) {
            if (jsonLines)
                AppendJsonLine(text, r, "reason", reason);
            else
                AppendCsv(text, r, "reason", reason);
            return true;
        },
        &error);
    out_ << text;
    out_.flush();
    if (!ok) {
        err_ << "Ошибка чтения базы записей: " << error << "\n";
        return 1;
    }
    return 0;
}

// Back into the queue after the server was put right, and sent at once when
// there is a server to send to.
int KelvoCli::RetryRejected(const std::string& dataDir, const std::string& dbPath, const std::string& url) {
    std::error_code ec;
    RecordStore store;
    std::string error;
    // The database must already exist here; a missing file is reported as a failure to open.
    if (!std::filesystem::exists(dbPath, ec) || !store.Open(dbPath, false, &error)) {
        err_ << "Не удалось открыть базу записей " << dbPath << ": " << error << "\n";
        return 1;
    }
    int64_t count = 0;
    if (!store.RetryRejected(count, &error)) {
        err_ << "Ошибка записи в базу записей: " << error << "\n";
        return 1;
    }
    // Closed before SyncRecords, which opens the database again itself.
    store.Close();
    out_ << "queued again: " << count << "\n";
    // With no --url and no copy's Url there is nowhere to send, so queueing again alone counts as
    // success.
    if (url.empty() && CopyUrls(dataDir).empty())
        return 0;
    return SyncRecords(dataDir, dbPath, url);
}

// The factory database counts the range itself (GROUP BY), as the shift
// report does.
int KelvoCli::ServerStats(const std::string& url, const TimeRange& range) {
    // Status 2, as for bad usage, when neither --url nor copy 0's Url names a server.
    if (url.empty()) {
        err_ << "kelvo-cli: records --stats --server: no server: set [RECORDS] Url= or pass --url\n";
        return 2;
    }
    CentralStore central(url);
    ShiftStats stats;
    std::string error;
    // The count must come back within kServerStatsMs.
    if (!central.Stats(range, PgDeadline(kServerStatsMs), stats, &error)) {
        err_ << "Сервер записей недоступен: " << error << "\n";
        return 1;
    }
    out_ << StatsText(stats);
    return 0;
}

// Each record goes to the server of the running copy that wrote it: the
// Url in that copy's settings file, or --url when it names the same database
// (to give a password the file does not hold).
int KelvoCli::SyncRecords(const std::string& dataDir, const std::string& dbPath, const std::string& url) {
    std::map<std::string, std::vector<int>> destinations;
    // Without --url each copy goes to its own configured server. With --url, only copies whose
    // server PgDatabaseIdentity finds to be the same database are kept, and they are sent through
    // the given url. Grouping by destination contacts each server once with all of its copies.
    for (const auto& [copy, configured] : CopyUrls(dataDir)) {
        if (url.empty())
            destinations[configured].push_back(copy);
        else if (PgDatabaseIdentity(configured) == PgDatabaseIdentity(url))
            destinations[url].push_back(copy);
    }
    if (destinations.empty()) {
        if (url.empty())
            err_ << "kelvo-cli: records --sync: no server: set [RECORDS] Url= in the settings of the running "
                    "copy ("
                 << dataDir << "Kelvo.ini, Kelvo1.ini, …)\n";
        else
            err_ << "kelvo-cli: records --sync: no running copy here sends its records to "
                 << HidePasswords(url)
                 << " (a record goes only to the server in the settings of the copy that wrote it)\n";
        return 2;
    }
    RecordStore store;
    std::string error;
    if (!store.Open(dbPath, true, &error)) {
        err_ << "Не удалось открыть базу записей " << dbPath << ": " << error << "\n";
        return 1;
    }
    // A running copy may be sending right now: its pass ends first.
    SenderLock lock(SenderLockPath(dbPath));
    lock.Lock(true);
    SendResult total;
    // reached starts true and turns false when any destination fails, while the sent and set-aside
    // counts add up over all destinations.
    total.reached = true;
    for (const auto& [destination, copies] : destinations) {
        CentralStore central(destination);
        const SendResult result = SendWaiting(store, central, copies);
        total.sent += result.sent;
        total.setAside += result.setAside;
        // An unreachable server does not stop the others; its error is printed, and the exit
        // status becomes 1.
        if (!result.reached) {
            total.reached = false;
            err_ << "Сервер записей недоступен: " << result.error << "\n";
        }
    }
    int64_t waiting = 0, rejected = 0;
    // The printed totals are read back from the database after sending; a count that fails prints
    // as 0.
    store.CountWaiting(waiting, nullptr);
    store.CountRejected(rejected, nullptr);
    out_ << "sent: " << total.sent << ", waiting: " << waiting << ", set aside: " << rejected << "\n";
    // Records a server refused are reported but do not change the exit status.
    if (total.setAside > 0)
        err_ << "Сервер отказал в приёме записей: " << total.setAside
             << " (kelvo-cli records --rejected покажет причины)\n";
    return total.reached ? 0 : 1;
}

} // namespace kelvo
