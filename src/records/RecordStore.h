#pragma once
// The kit records on this PC: an SQLite database (Kelvo.db in the data
// folder) that every running copy shares, in WAL mode so that readers never
// wait for a writer. It is also the outbox of the factory database: every
// write queues the record until the sender has delivered that version.
// One object per thread; each has its own connection.
#include "records/KitRecord.h"
#include "records/Sqlite.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace kelvo {

// The database's file in the data folder, shared by every running copy.
inline constexpr const char* kRecordsFileName = "Kelvo.db";
// PRAGMA application_id of a record database ("KLVO"): with the schema
// steps in schema_migrations it tells our file from another program's.
inline constexpr int32_t kRecordsApplicationId = 0x4B4C564F;

// What a file named as the record database holds, as far as reading it
// without changing a byte can tell.
enum class RecordsFileKind {
    Ours,       // ours, empty or missing: open it
    Foreign,    // another program's file, or no database at all
    Newer,      // ours, but a later version of the program took schema steps unknown here
    Linked,     // the file or one of its -wal, -shm, -journal is a symbolic link
    Unreadable, // cannot be read now: not known to be ours, so not changed
};
RecordsFileKind InspectRecordsFile(const std::string& path, std::string* detail);

// The record database of a data folder (ending with '/'): Kelvo.db, or when
// that file must be left alone, the first of Kelvo-1.db, Kelvo-2.db … beside
// it that may be used; notice then tells the operator both names.
struct RecordsFile {
    std::string path;
    std::string notice;
};
RecordsFile ChooseRecordsFile(const std::string& dataDir);

// [fromMs, toMs) in milliseconds since the epoch.
struct TimeRange {
    int64_t fromMs = std::numeric_limits<int64_t>::min() / 2;
    int64_t toMs = std::numeric_limits<int64_t>::max() / 2;
};

// One version of a record waiting for the server.
struct OutboxItem {
    int64_t seq = 0;
    KitRecord record;
};

class RecordStore {
public:
    // How long a statement waits for another copy's write before it fails.
    static constexpr int kBusyMs = 10000;

    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Opens the database (creating it when create is set and it is missing)
    // and brings its schema up to date. A file that is not ours, or is newer
    // than this program, is refused before anything in it changes.
    bool Open(const std::string& path, bool create, std::string* error);
    // Opens for reading only: nothing in the folder is created or written,
    // so an account that may only read the file can.
    bool OpenReadOnly(const std::string& path, std::string* error);
    // A flag that, once set, ends waits for other copies' locks and long
    // statements at once (the owning thread is stopping).
    void SetCancel(const std::atomic<bool>* cancel) { db_.SetCancel(cancel); }
    // FULL or NORMAL: what a commit waits for (see Configure); for measuring.
    bool SetSynchronous(const std::string& level, std::string* error);
    // Leaves copying the write-ahead log into the database to Checkpoint()
    // on another connection, so that no write on this one pays for it (the
    // window's connection; its sender checkpoints). Should nobody do it,
    // this connection still does once the log passes kWalBoundPages, so the
    // log stays bounded. Call after Open.
    void LeaveCheckpoints();
    static constexpr int kWalBoundPages = 4000;
    // Copies what the log holds into the database as far as no reader
    // still needs it; never waits for other connections.
    bool Checkpoint(std::string* error);
    void Close();
    bool IsOpen() const { return db_.IsOpen(); }

    // Adds the record, or replaces the one with its id, and queues this
    // version for the server; one transaction, on disk when it returns true.
    bool Write(const KitRecord& record, std::string* error);
    // The same for many records in one transaction.
    bool WriteMany(const std::vector<KitRecord>& records, std::string* error);

    bool Find(const std::string& id, std::optional<KitRecord>& found, std::string* error);
    // The latest test record that carries this IMEI, other than excludeId.
    bool LastTestWithImei(const std::string& imei, const std::string& excludeId,
                          std::optional<KitRecord>& found, std::string* error);
    // The records of the range in time order; visit returns false to stop.
    bool ForEach(const TimeRange& range, const std::function<bool(const KitRecord&)>& visit,
                 std::string* error);

    // Versions of records not yet delivered to the server.
    bool CountWaiting(int64_t& count, std::string* error);
    // Those of the records running copy `copy` wrote: a record goes only to
    // the server of the copy that wrote it.
    bool CountWaiting(int copy, int64_t& count, std::string* error);
    // The oldest waiting versions of copy `copy`'s records first.
    bool NextToSend(int copy, int limit, std::vector<OutboxItem>& items, std::string* error);
    // Forgets delivered versions; a record changed since stays queued.
    bool MarkSent(const std::vector<int64_t>& seqs, std::string* error);

    // Takes a version the server refused out of the queue and keeps the
    // server's reason (a record changed since stays queued instead).
    bool SetAside(int64_t seq, const std::string& reason, std::string* error);
    // Records set aside.
    bool CountRejected(int64_t& count, std::string* error);
    // Records set aside in time order, with the server's reasons.
    bool ForEachRejected(const std::function<bool(const KitRecord&, const std::string& reason)>& visit,
                         std::string* error);
    // Queues every record set aside again; count: how many.
    bool RetryRejected(int64_t& count, std::string* error);

    // SQLite's own check of the file: "ok" or what is wrong.
    bool CheckIntegrity(std::string* error);
    // The schema steps the database has taken.
    std::vector<int> SchemaVersions();

private:
    static int WalGrew(void* self, sqlite3* db, const char* name, int pages);
    bool Configure(std::string* error);
    bool Marked();
    bool Migrate(std::string* error);
    bool WriteOne(const KitRecord& record, std::string* error);
    bool Prepared(SqliteStatement& statement, const char* sql, std::string* error);

    SqliteDb db_;
    SqliteStatement insert_, queue_, unreject_, find_, byImei_, range_, waiting_, copyWaiting_, next_, sent_;
};

// Reads the record's columns in kRecordColumns' order from firstColumn on.
KitRecord RecordFromRow(const SqliteStatement& row, int firstColumn);

} // namespace kelvo
