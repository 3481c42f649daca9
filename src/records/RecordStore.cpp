/*
 * Keeps this PC's kit records in a SQLite file, with an outbox of records waiting for the server
 * and a rejected table for those it refused. InspectRecordsFile decides whether a file may be
 * used, and ChooseRecordsFile falls back to numbered names beside one that may not. Open then sets
 * WAL and takes the schema steps; the cached statements are prepared on first use and dropped by
 * Close. A write puts the record, its outbox entry and its release from rejected into one
 * transaction, and the sender reads the outbox by seq, then marks batches sent or sets single
 * records aside.
 */
#include "records/RecordStore.h"

#include "records/IsoTime.h"
#include "records/Migrations.h"
#include "records/RecordColumns.h"

#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace kelvo {

namespace {

// The statements over the record's columns, in kRecordColumns' order.
const std::string kColumns = ColumnList();
// An upsert: a record whose id is known overwrites every column but id, so a rewritten record
// keeps one row.
const std::string kInsert = "INSERT INTO kit_records (" + kColumns + ") VALUES (" + Placeholders('?', 1) +
                            ") ON CONFLICT (id) DO UPDATE SET " + UpdateList("excluded");
const std::string kFind = "SELECT " + kColumns + " FROM kit_records WHERE id = ?1";
// The latest test of an IMEI other than the record excludeId names; rowid breaks ties between
// equal times.
const std::string kByImei = "SELECT " + kColumns +
                            " FROM kit_records WHERE imei = ?1 AND kind = 'test' AND id <> ?2 ORDER BY "
                            "julianday(time) DESC, rowid DESC LIMIT 1";
// The half-open range [?1, ?2) in julianday numbers, which compares the stored times as instants
// rather than as text.
const std::string kRange = "SELECT " + kColumns +
                           " FROM kit_records WHERE julianday(time) >= ?1 AND julianday(time) < ?2 ORDER BY "
                           "julianday(time), rowid";
// ?1 is the limit and ?2 the copy; column 0 is the outbox seq, so the record's columns start at 1.
const std::string kNext = "SELECT o.seq, " + ColumnList("k.") +
                          " FROM outbox o JOIN kit_records k ON k.id = o.id WHERE k.copy = ?2 ORDER BY o.seq "
                          "LIMIT ?1";
// The reason follows the record's columns; rowid is qualified because both joined tables have one.
const std::string kRejected =
    "SELECT " + kColumns +
    ", r.reason FROM rejected r JOIN kit_records USING (id) ORDER BY julianday(time), "
    "kit_records.rowid";
constexpr const char* kQueue = "INSERT OR REPLACE INTO outbox (id) VALUES (?1)";
constexpr const char* kWaiting = "SELECT count(*) FROM outbox";
constexpr const char* kCopyWaiting =
    "SELECT count(*) FROM outbox o JOIN kit_records k ON k.id = o.id WHERE k.copy = ?1";
constexpr const char* kSent = "DELETE FROM outbox WHERE seq = ?1";
// A new version goes to the server again, whatever it said of the old one.
constexpr const char* kUnreject = "DELETE FROM rejected WHERE id = ?1";

// Milliseconds since the epoch as SQLite's julianday().
double JulianDay(int64_t epochMs) {
    // There are 86400000 ms in a day, and the Unix epoch is julian day 2440587.5: epoch 0 gives
    // 2440587.5, and one day later gives 2440588.5.
    return static_cast<double>(epochMs) / 86400000.0 + 2440587.5;
}

void BindRecord(SqliteStatement& s, const KitRecord& r) {
    for (size_t i = 0; i < kRecordColumns.size(); ++i) {
        const RecordColumn& c = kRecordColumns[i];
        // SQLite parameters count from 1, so column n binds ?n+1, matching Placeholders('?', 1).
        const int at = static_cast<int>(i) + 1;
        if (c.kind == ColumnKind::Integer)
            s.Bind(at, int64_t{r.*c.number});
        else if (c.kind == ColumnKind::Duration)
            s.Bind(at, r.durationS);
        else
            s.Bind(at, r.*c.text);
    }
}

bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

// Runs a statement to its end, ready for the next run.
bool Run(SqliteStatement& s, const SqliteDb& db, std::string* error) {
    // Steps once; a first row also counts as success, for statements whose answer is not read.
    const int rc = s.Step();
    const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    // The message is taken before Reset, so that the step's own error is the one reported.
    const std::string message = ok ? std::string() : db.Error();
    s.Reset();
    return ok || Fail(error, message);
}

int LatestKnownVersion() {
    // Zero when no migrations are known.
    int latest = 0;
    for (const Migration& m : Migrations())
        latest = std::max(latest, m.version);
    return latest;
}

bool HasTable(SqliteDb& db, const char* name) {
    SqliteStatement s = db.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    s.Bind(1, std::string(name));
    return s.Step() == SQLITE_ROW;
}

bool Empty(SqliteDb& db) {
    SqliteStatement s = db.Prepare("SELECT count(*) FROM sqlite_master");
    // A file whose schema holds no table, index, view or trigger at all.
    return s.Step() == SQLITE_ROW && s.Int(0) == 0;
}

// A read-only connection to a database in WAL mode needs its -shm file,
// which it cannot make in a folder it may not write. With no log beside
// it every committed record is in the file itself, which SQLite then
// reads as it stands.
std::string UnchangingUri(const std::string& path) {
    // '?', '#' and '%' would start a query, a fragment or an escape in the URI, so each is written
    // as %XX: "a%b" becomes "file:a%25b?immutable=1".
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '?' || c == '#' || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

bool NoLogBeside(const std::string& path) {
    struct stat st {};
    // No log means no -wal entry or an empty regular one; lstat does not follow a link, so a link
    // named -wal counts as a log.
    return ::lstat((path + "-wal").c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0);
}

// Reads the header and the schema table; a file SQLite cannot read at all
// (locked, unreadable) is left for the real open to report.
bool Readable(SqliteDb& db, const std::string& path, std::string* error) {
    auto tryRead = [&db] {
        SqliteStatement s = db.Prepare("SELECT count(*) FROM sqlite_master");
        return s.Ok() && s.Step() == SQLITE_ROW;
    };
    if (!db.OpenReadOnly(path, RecordStore::kBusyMs, error))
        return false;
    if (tryRead())
        return true;
    // The unchanging reopen is tried only when no log lies beside the file, that is, when the file
    // alone holds every commit.
    if (NoLogBeside(path) && db.OpenReadOnly(UnchangingUri(path), RecordStore::kBusyMs, error) && tryRead())
        return true;
    // Both tries failed, so the error is the connection's own, replacing whatever an open left.
    if (error)
        *error = db.Error();
    return false;
}

std::string KindNotice(RecordsFileKind kind, const std::string& path, const std::string& detail) {
    // Each kind but Ours gives a notice naming the file, and the Linked notice names the link
    // passed in detail; Ours gives an empty text.
    switch (kind) {
    case RecordsFileKind::Foreign:
        return "Файл " + path + " — не база записей испытаний Kelvo";
    case RecordsFileKind::Newer:
        return "Файл " + path + " записан более новой версией Kelvo (" + detail + ")";
    case RecordsFileKind::Linked:
        return "Файл " + detail + " — символическая ссылка";
    case RecordsFileKind::Unreadable:
        return "Файл " + path + " не прочитан (" + detail + ")";
    case RecordsFileKind::Ours:
        break;
    }
    return {};
}

} // namespace

// Checks run in order: a link, then a missing or empty file (Ours, since SQLite will make it),
// then anything not a regular file (Foreign), then what SQLite reads of the application id and the
// schema steps.
RecordsFileKind InspectRecordsFile(const std::string& path, std::string* detail) {
    const std::string linked = SqliteLinkedFile(path);
    if (!linked.empty()) {
        if (detail)
            *detail = linked;
        return RecordsFileKind::Linked;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size == 0))
        return RecordsFileKind::Ours;
    if (!S_ISREG(st.st_mode))
        return RecordsFileKind::Foreign;
    SqliteDb db;
    SqliteStatement id;
    std::string readError;
    if (Readable(db, path, &readError))
        id = db.Prepare("PRAGMA application_id");
    // With no readable application id, a file SQLite calls not a database is Foreign (masking with
    // 0xff turns the extended code into its primary one); anything else is Unreadable.
    if (!id.Ok() || id.Step() != SQLITE_ROW) {
        if ((sqlite3_errcode(db.Handle()) & 0xff) == SQLITE_NOTADB)
            return RecordsFileKind::Foreign;
        // The first reading error is preferred over the connection's current one.
        if (detail)
            *detail = readError.empty() ? db.Error() : readError;
        return RecordsFileKind::Unreadable;
    }
    const int64_t application = id.Int(0);
    id = SqliteStatement();
    const bool marked = application == kRecordsApplicationId;
    // Files of the first version carry no mark; their tables tell.
    const bool unmarkedOurs =
        application == 0 && HasTable(db, "schema_migrations") && HasTable(db, "kit_records");
    // A file with no mark and none of our tables is ours only when it holds nothing at all.
    if (!marked && !unmarkedOurs)
        return application == 0 && Empty(db) ? RecordsFileKind::Ours : RecordsFileKind::Foreign;
    SqliteStatement latest = db.Prepare("SELECT max(version) FROM schema_migrations");
    // A schema step beyond the last one known here means a newer program wrote the file.
    if (latest.Ok() && latest.Step() == SQLITE_ROW && latest.Int(0) > LatestKnownVersion()) {
        if (detail)
            *detail = "шаг схемы " + std::to_string(latest.Int(0)) + ", этой версии известны до " +
                      std::to_string(LatestKnownVersion());
        return RecordsFileKind::Newer;
    }
    return RecordsFileKind::Ours;
}

// Every copy walks the same names in the same order, so the copies of a
// folder meet in the same fresh file.
RecordsFile ChooseRecordsFile(const std::string& dataDir) {
    // Kelvo-1.db to Kelvo-20.db are tried in turn; a missing name inspects as Ours, so the first
    // free or usable one is taken.
    constexpr int kMostFresh = 20;
    const std::string first = dataDir + kRecordsFileName;
    std::string detail;
    const RecordsFileKind kind = InspectRecordsFile(first, &detail);
    // Unreadable for now (locked, no right): opening it says why, again at
    // the next record, and nothing in it is changed meanwhile.
    if (kind == RecordsFileKind::Ours || kind == RecordsFileKind::Unreadable)
        return {first, {}};
    for (int n = 1; n <= kMostFresh; ++n) {
        const std::string fresh = dataDir + "Kelvo-" + std::to_string(n) + ".db";
        if (InspectRecordsFile(fresh, nullptr) == RecordsFileKind::Ours)
            return {fresh, KindNotice(kind, first, detail) +
                               ": он оставлен как есть, записи испытаний пишутся в " + fresh};
    }
    // With all twenty names held by other files, the first file is returned anyway with a notice,
    // and RecordStore::Open then refuses it in turn.
    return {first, KindNotice(kind, first, detail) + ": он оставлен как есть, а свободного имени рядом нет"};
}

// first is the column of the record's first field: 0 for the plain selects, and 1 after the outbox
// seq in kNext.
KitRecord RecordFromRow(const SqliteStatement& row, int first) {
    KitRecord r;
    for (size_t i = 0; i < kRecordColumns.size(); ++i) {
        const RecordColumn& c = kRecordColumns[i];
        const int at = first + static_cast<int>(i);
        if (c.kind == ColumnKind::Integer)
            r.*c.number = static_cast<int>(row.Int(at));
        else if (c.kind == ColumnKind::Duration)
            r.durationS = row.Real(at);
        else
            r.*c.text = row.Text(at);
    }
    return r;
}

RecordStore::RecordStore() = default;

RecordStore::~RecordStore() {
    Close();
}

bool RecordStore::Open(const std::string& path, bool create, std::string* error) {
    // Closing first drops any earlier connection together with its cached statements.
    Close();
    std::string detail;
    const RecordsFileKind kind = InspectRecordsFile(path, &detail);
    // Only an Ours file is opened for writing; any other stays untouched, and the notice says why.
    if (kind != RecordsFileKind::Ours)
        return Fail(error, KindNotice(kind, path, detail) + ": он оставлен как есть");
    if (!db_.Open(path, create, kBusyMs, error))
        return false;
    if (Configure(error) && Migrate(error))
        return true;
    // A connection that opened but could not be configured or migrated is not kept half set up.
    Close();
    return false;
}

bool RecordStore::OpenReadOnly(const std::string& path, std::string* error) {
    Close();
    std::string detail;
    const RecordsFileKind kind = InspectRecordsFile(path, &detail);
    // Unreadable and Newer files may still be read here; only Foreign files and links are refused.
    if (kind == RecordsFileKind::Foreign || kind == RecordsFileKind::Linked)
        return Fail(error, KindNotice(kind, path, detail));
    struct stat st {};
    // InspectRecordsFile calls a missing file Ours, but reading needs the file to exist.
    if (::stat(path.c_str(), &st) != 0)
        return Fail(error, "нет файла " + path);
    if (Readable(db_, path, error))
        return true;
    Close();
    return false;
}

// Every cached statement is let go before the connection it was prepared on.
void RecordStore::Close() {
    for (SqliteStatement* s :
         {&insert_, &queue_, &unreject_, &find_, &byImei_, &range_, &waiting_, &copyWaiting_, &next_, &sent_})
        *s = SqliteStatement();
    db_.Close();
}

// WAL lets the copies read while one writes. NORMAL: a commit is in the log
// file when it returns, so it survives the program's death at any moment,
// and the file stays consistent through a power cut. FULL would also wait
// for the disk at every commit; measured on a line PC's kind of disk
// (bench_record_write --synchronous FULL) that put the window's record
// write at 2-3 ms typical and 20 ms and more at the 99th percentile, far
// over its 2 ms. The disk flush happens instead on the sender's thread, whose
// checkpoint follows every record within milliseconds (a checkpoint first
// flushes the log): only a power cut in that moment can cost the latest
// record. The log's file is cut back after each checkpoint that empties it.
bool RecordStore::Configure(std::string* error) {
    SqliteStatement mode = db_.Prepare("PRAGMA journal_mode=WAL");
    if (mode.Step() != SQLITE_ROW || mode.Text(0) != "wal")
        return Fail(error, "WAL: " + db_.Error());
    mode = SqliteStatement();
    return SetSynchronous("NORMAL", error) && db_.Exec("PRAGMA journal_size_limit=4194304", error);
}

bool RecordStore::SetSynchronous(const std::string& level, std::string* error) {
    // Only these two levels are accepted; anything else fails without touching the connection.
    if (level != "FULL" && level != "NORMAL")
        return Fail(error, "synchronous: FULL or NORMAL");
    return db_.Exec(("PRAGMA synchronous=" + level).c_str(), error);
}

// Called after every commit on this connection with the log's length. The
// log starts over only at a moment no reader is in it, which another copy
// or the sender reading all the time may never leave to chance: past the
// bound, the checkpoint waits for that moment, a few milliseconds at most
// (reads take microseconds), and the next write starts the log anew.
int RecordStore::WalGrew(void* self, sqlite3* db, const char* name, int pages) {
    constexpr int kWaitForReadersMs = 5;
    // Below the bound nothing is done, and the commit returns at once.
    if (pages <= kWalBoundPages)
        return SQLITE_OK;
    SqliteDb& connection = static_cast<RecordStore*>(self)->db_;
    const int busyMs = connection.BusyMs();
    // The busy wait is lowered to kWaitForReadersMs for the restart's wait on readers and then set
    // back, so a writer is held for a few milliseconds at most.
    connection.SetBusyMs(kWaitForReadersMs);
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    connection.SetBusyMs(busyMs);
    // The checkpoint's own result is ignored; a restart that could not finish is tried again at
    // the next commit past the bound.
    return SQLITE_OK;
}

void RecordStore::LeaveCheckpoints() {
    // Automatic checkpoints are turned off so that commits on this connection do not run them; the
    // hook handles only a log past its bound, and the rest is left to Checkpoint on the sender's
    // connection.
    db_.Exec("PRAGMA wal_autocheckpoint=0", nullptr);
    sqlite3_wal_hook(db_.Handle(), &RecordStore::WalGrew, this);
}

bool RecordStore::Checkpoint(std::string* error) {
    if (!db_.IsOpen())
        return Fail(error, "the record database is not open");
    // PASSIVE never waits for readers or writers and copies what it can.
    const int rc =
        sqlite3_wal_checkpoint_v2(db_.Handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // SQLITE_BUSY counts as success: another connection held the log, and the next round tries
    // again.
    return rc == SQLITE_OK || rc == SQLITE_BUSY || Fail(error, db_.Error());
}

bool RecordStore::Marked() {
    SqliteStatement id = db_.Prepare("PRAGMA application_id");
    // True only when the file carries this program's application id.
    return id.Step() == SQLITE_ROW && id.Int(0) == kRecordsApplicationId;
}

std::vector<int> RecordStore::SchemaVersions() {
    std::vector<int> versions;
    SqliteStatement s = db_.Prepare("SELECT version FROM schema_migrations ORDER BY version");
    // A missing table fails to prepare, which gives an empty list.
    while (s.Ok() && s.Step() == SQLITE_ROW)
        versions.push_back(static_cast<int>(s.Int(0)));
    return versions;
}

bool RecordStore::Migrate(std::string* error) {
    const std::vector<int> known = SchemaVersions();
    // The fast path takes no write: as many steps are noted as are known, and the file is marked.
    if (known.size() >= Migrations().size() && Marked())
        return true;
    // The steps run inside one write; any early return below leaves it without Commit.
    SqliteWrite write(db_);
    if (!write.Begun())
        return Fail(error, db_.Error());
    if (!db_.Exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                  "description TEXT NOT NULL, applied_at TEXT NOT NULL)",
                  error) ||
        !db_.Exec(("PRAGMA application_id=" + std::to_string(kRecordsApplicationId)).c_str(), error))
        return false;
    // Another copy may have taken the steps while this one waited.
    const std::vector<int> taken = SchemaVersions();
    const std::set<int> done(taken.begin(), taken.end());
    SqliteStatement note =
        db_.Prepare("INSERT INTO schema_migrations (version, description, applied_at) VALUES (?1, ?2, ?3)");
    for (const Migration& m : Migrations()) {
        if (done.count(m.version) != 0)
            continue;
        // A step with empty SQLite text is only noted, not run.
        if (*m.sqlite != '\0' && !db_.Exec(m.sqlite, error))
            return false;
        note.Bind(1, int64_t{m.version});
        note.Bind(2, std::string(m.description));
        // Each noted step carries the local time at which it was taken.
        note.Bind(3, LocalIsoTime(NowMs()));
        if (!Run(note, db_, error))
            return false;
    }
    return write.Commit(error);
}

bool RecordStore::Prepared(SqliteStatement& statement, const char* sql, std::string* error) {
    if (!db_.IsOpen())
        return Fail(error, "the record database is not open");
    // Prepared once and kept until Close; later calls reuse it.
    if (!statement.Ok())
        statement = db_.Prepare(sql);
    return statement.Ok() || Fail(error, db_.Error());
}

bool RecordStore::WriteOne(const KitRecord& record, std::string* error) {
    // Runs inside the caller's transaction, so the record, its outbox entry and its release from
    // rejected commit with it together.
    if (!Prepared(insert_, kInsert.c_str(), error) || !Prepared(queue_, kQueue, error))
        return false;
    BindRecord(insert_, record);
    if (!Run(insert_, db_, error))
        return false;
    queue_.Bind(1, record.id);
    if (!Run(queue_, db_, error))
        return false;
    if (!Prepared(unreject_, kUnreject, error))
        return false;
    unreject_.Bind(1, record.id);
    return Run(unreject_, db_, error);
}

bool RecordStore::Write(const KitRecord& record, std::string* error) {
    // A single record goes through WriteMany for its transaction.
    return WriteMany({record}, error);
}

bool RecordStore::WriteMany(const std::vector<KitRecord>& records, std::string* error) {
    if (!db_.IsOpen())
        return Fail(error, "the record database is not open");
    SqliteWrite write(db_);
    if (!write.Begun())
        return Fail(error, db_.Error());
    // The first failing record ends the loop before Commit is reached.
    for (const KitRecord& r : records)
        if (!WriteOne(r, error))
            return false;
    return write.Commit(error);
}

bool RecordStore::Find(const std::string& id, std::optional<KitRecord>& found, std::string* error) {
    // found is cleared first, so a missing id leaves it empty and still returns true.
    found.reset();
    if (!Prepared(find_, kFind.c_str(), error))
        return false;
    find_.Bind(1, id);
    const int rc = find_.Step();
    if (rc == SQLITE_ROW)
        found = RecordFromRow(find_, 0);
    const std::string message = db_.Error();
    find_.Reset();
    return rc == SQLITE_ROW || rc == SQLITE_DONE || Fail(error, message);
}

bool RecordStore::LastTestWithImei(const std::string& imei, const std::string& excludeId,
                                   std::optional<KitRecord>& found, std::string* error) {
    found.reset();
    // An empty IMEI matches nothing and needs no query.
    if (imei.empty())
        return true;
    if (!Prepared(byImei_, kByImei.c_str(), error))
        return false;
    byImei_.Bind(1, imei);
    byImei_.Bind(2, excludeId);
    const int rc = byImei_.Step();
    if (rc == SQLITE_ROW)
        found = RecordFromRow(byImei_, 0);
    const std::string message = db_.Error();
    byImei_.Reset();
    return rc == SQLITE_ROW || rc == SQLITE_DONE || Fail(error, message);
}

bool RecordStore::ForEach(const TimeRange& range, const std::function<bool(const KitRecord&)>& visit,
                          std::string* error) {
    if (!Prepared(range_, kRange.c_str(), error))
        return false;
    // The bounds come as epoch milliseconds and are converted the way the query compares them.
    range_.Bind(1, JulianDay(range.fromMs));
    range_.Bind(2, JulianDay(range.toMs));
    int rc;
    while ((rc = range_.Step()) == SQLITE_ROW)
        if (!visit(RecordFromRow(range_, 0))) {
            // A visitor's false stops the walk early and counts as success.
            rc = SQLITE_DONE;
            break;
        }
    const std::string message = db_.Error();
    range_.Reset();
    return rc == SQLITE_DONE || Fail(error, message);
}

bool RecordStore::CountWaiting(int64_t& count, std::string* error) {
    if (!Prepared(waiting_, kWaiting, error))
        return false;
    const int rc = waiting_.Step();
    // count reads 0 whenever the query gives no row.
    count = rc == SQLITE_ROW ? waiting_.Int(0) : 0;
    const std::string message = db_.Error();
    waiting_.Reset();
    return rc == SQLITE_ROW || Fail(error, message);
}

// Per copy: only the outbox entries whose record that copy wrote.
bool RecordStore::CountWaiting(int copy, int64_t& count, std::string* error) {
    if (!Prepared(copyWaiting_, kCopyWaiting, error))
        return false;
    copyWaiting_.Bind(1, int64_t{copy});
    const int rc = copyWaiting_.Step();
    count = rc == SQLITE_ROW ? copyWaiting_.Int(0) : 0;
    const std::string message = db_.Error();
    copyWaiting_.Reset();
    return rc == SQLITE_ROW || Fail(error, message);
}

bool RecordStore::NextToSend(int copy, int limit, std::vector<OutboxItem>& items, std::string* error) {
    items.clear();
    if (!Prepared(next_, kNext.c_str(), error))
        return false;
    next_.Bind(1, int64_t{limit});
    next_.Bind(2, int64_t{copy});
    int rc;
    // Each item pairs the outbox seq, used later by MarkSent or SetAside, with its record.
    while ((rc = next_.Step()) == SQLITE_ROW)
        items.push_back({next_.Int(0), RecordFromRow(next_, 1)});
    const std::string message = db_.Error();
    next_.Reset();
    return rc == SQLITE_DONE || Fail(error, message);
}

bool RecordStore::MarkSent(const std::vector<int64_t>& seqs, std::string* error) {
    if (!Prepared(sent_, kSent, error))
        return false;
    // All the seqs are deleted in one write; a seq already gone deletes nothing and is no error.
    SqliteWrite write(db_);
    if (!write.Begun())
        return Fail(error, db_.Error());
    for (int64_t seq : seqs) {
        sent_.Bind(1, seq);
        if (!Run(sent_, db_, error))
            return false;
    }
    return write.Commit(error);
}

bool RecordStore::SetAside(int64_t seq, const std::string& reason, std::string* error) {
    if (!db_.IsOpen())
        return Fail(error, "the record database is not open");
    SqliteWrite write(db_);
    if (!write.Begun())
        return Fail(error, db_.Error());
    // Copies the outbox entry's id into rejected with the reason and the time, replacing an
    // earlier rejection of the same id; a seq no longer waiting copies nothing.
    SqliteStatement keep =
        db_.Prepare("INSERT OR REPLACE INTO rejected (id, reason, at) SELECT id, ?2, ?3 FROM "
                    "outbox WHERE seq = ?1");
    SqliteStatement drop = db_.Prepare("DELETE FROM outbox WHERE seq = ?1");
    keep.Bind(1, seq);
    keep.Bind(2, reason);
    keep.Bind(3, LocalIsoTime(NowMs()));
    drop.Bind(1, seq);
    // Checked after binding, so a statement that did not prepare is reported with the connection's
    // error.
    if (!keep.Ok() || !drop.Ok())
        return Fail(error, db_.Error());
    // keep runs before drop, since it reads the outbox row that drop removes.
    if (!Run(keep, db_, error) || !Run(drop, db_, error))
        return false;
    return write.Commit(error);
}

bool RecordStore::CountRejected(int64_t& count, std::string* error) {
    // count stays 0 unless the count succeeds.
    count = 0;
    if (!db_.IsOpen())
        return Fail(error, "the record database is not open");
    SqliteStatement s = db_.Prepare("SELECT count(*) FROM rejected");
    if (!s.Ok() || s.Step() != SQLITE_ROW)
        return Fail(error, db_.Error());
    count = s.Int(0);
    return true;
}

bool RecordStore::ForEachRejected(
    const std::function<bool(const KitRecord&, const std::string& reason)>& visit, std::string* error) {
    if (!db_.IsOpen())
        return Fail(error, "the record database is not open");
    SqliteStatement s = db_.Prepare(kRejected.c_str());
    if (!s.Ok())
        return Fail(error, db_.Error());
    int rc;
    // The reason is the column right after the record's columns, and a visitor's false ends the
    // walk as a success.
    while ((rc = s.Step()) == SQLITE_ROW)
        if (!visit(RecordFromRow(s, 0), s.Text(static_cast<int>(kRecordColumns.size()))))
            return true;
    return rc == SQLITE_DONE || Fail(error, db_.Error());
}

bool RecordStore::RetryRejected(int64_t& count, std::string* error) {
    count = 0;
    if (!db_.IsOpen())
        return Fail(error, "the record database is not open");
    SqliteWrite write(db_);
    if (!write.Begun())
        return Fail(error, db_.Error());
    // The count is taken inside the same write before the move, so it is the number queued again;
    // then every rejected id goes back into the outbox and rejected is emptied, in one Exec.
    if (!CountRejected(count, error) ||
        !db_.Exec("INSERT OR REPLACE INTO outbox (id) SELECT id FROM rejected; DELETE FROM rejected;", error))
        return false;
    return write.Commit(error);
}

bool RecordStore::CheckIntegrity(std::string* error) {
    SqliteStatement s = db_.Prepare("PRAGMA integrity_check");
    std::string result;
    // Every row of the check is joined with "; ", and only a single "ok" row passes.
    while (s.Ok() && s.Step() == SQLITE_ROW)
        result += (result.empty() ? "" : "; ") + s.Text(0);
    if (result == "ok")
        return true;
    // With no row at all, the connection's error is reported instead.
    return Fail(error, result.empty() ? db_.Error() : result);
}

} // namespace kelvo
