#pragma once
// A thin owner of an SQLite connection and its prepared statements.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvo {

class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    // Parameters count from 1.
    void Bind(int index, const std::string& text);
    void Bind(int index, int64_t value);
    void Bind(int index, double value);
    void Bind(int index, std::optional<double> value);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Ready for the next run; the bindings are cleared.
    void Reset();

    // Columns count from 0.
    std::string Text(int column) const;
    int64_t Int(int column) const;
    std::optional<double> Real(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // create: make the file when it is missing. The connection waits for
    // other connections' locks up to busyMs before a statement gives up.
    // Neither the file nor its -wal, -shm or -journal is ever reached
    // through a symbolic link: one planted there is refused by name.
    bool Open(const std::string& path, bool create, int busyMs, std::string* error);
    // Reads without ever writing: no journal mode set, no checkpoint at close.
    bool OpenReadOnly(const std::string& path, int busyMs, std::string* error);
    // A flag that, once set, ends a wait for a lock and interrupts a running
    // statement (the owner's thread is stopping). Must outlive the connection.
    void SetCancel(const std::atomic<bool>* cancel);
    // How long a statement waits for other connections' locks from now on.
    void SetBusyMs(int busyMs) { busyMs_ = busyMs; }
    int BusyMs() const { return busyMs_; }
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    // Runs one or more statements without results.
    bool Exec(const char* sql, std::string* error);
    SqliteStatement Prepare(const char* sql) const { return SqliteStatement(db_, sql); }
    std::string Error() const;
    sqlite3* Handle() const { return db_; }

private:
    static int WaitForLock(void* self, int tries);
    static int Interrupted(void* self);
    bool OpenWith(const std::string& path, int flags, int busyMs, std::string* error);

    sqlite3* db_ = nullptr;
    int busyMs_ = 0;
    const std::atomic<bool>* cancel_ = nullptr;
};

// The first of the database's files (path itself, -wal, -shm, -journal)
// that is a symbolic link, or empty when none is.
std::string SqliteLinkedFile(const std::string& path);

// A write transaction that takes the write lock at once (BEGIN IMMEDIATE), so
// that two copies never meet halfway through; rolled back unless committed.
class SqliteWrite {
public:
    explicit SqliteWrite(SqliteDb& db);
    ~SqliteWrite();
    bool Begun() const { return begun_; }
    bool Commit(std::string* error);

private:
    SqliteDb& db_;
    bool begun_ = false;
};

} // namespace kelvo
