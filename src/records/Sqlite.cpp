#include "records/Sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace kelvo {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    if (db == nullptr ||
        sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
        stmt_ = nullptr;
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

void SqliteStatement::Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::Bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
}

void SqliteStatement::Bind(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
}

void SqliteStatement::Bind(int index, std::optional<double> value) {
    if (value)
        sqlite3_bind_double(stmt_, index, *value);
    else
        sqlite3_bind_null(stmt_, index);
}

int SqliteStatement::Step() {
    return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

void SqliteStatement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string SqliteStatement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                           : std::string();
}

int64_t SqliteStatement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::optional<double> SqliteStatement::Real(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(stmt_, column);
}

// Another copy's commits take a fraction of a millisecond: the wait looks
// again every 0.1 ms at first (SQLite's own handler sleeps 1 ms and longer
// from the start), then every millisecond, until busyMs have passed.
int SqliteDb::WaitForLock(void* self, int tries) {
    const std::atomic<bool>* cancel = static_cast<SqliteDb*>(self)->cancel_;
    if (cancel != nullptr && *cancel)
        return 0;
    constexpr int kQuickTries = 20;
    const int waited = tries < kQuickTries ? tries / 10 : kQuickTries / 10 + (tries - kQuickTries);
    if (waited >= static_cast<SqliteDb*>(self)->busyMs_)
        return 0;
    ::usleep(tries < kQuickTries ? 100 : 1000);
    return 1;
}

SqliteDb::~SqliteDb() {
    Close();
}

int SqliteDb::Interrupted(void* self) {
    const std::atomic<bool>* cancel = static_cast<SqliteDb*>(self)->cancel_;
    return cancel != nullptr && *cancel ? 1 : 0;
}

void SqliteDb::SetCancel(const std::atomic<bool>* cancel) {
    cancel_ = cancel;
    // Looked at every so many virtual-machine steps: a long query over a
    // big file ends within a millisecond or so of the flag.
    constexpr int kSteps = 1000;
    if (db_ != nullptr)
        sqlite3_progress_handler(db_, cancel_ != nullptr ? kSteps : 0,
                                 cancel_ != nullptr ? &SqliteDb::Interrupted : nullptr, this);
}

std::string SqliteLinkedFile(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = path + suffix;
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return file;
    }
    return {};
}

namespace {

// A link planted in a shared folder would have a program run by another
// account (root) create or write the file it points to.
bool RefuseLinks(const std::string& path, std::string* error) {
    const std::string linked = SqliteLinkedFile(path);
    if (linked.empty())
        return false;
    if (error)
        *error = "файл " + linked + " — символическая ссылка; по ссылкам база записей не открывается";
    return true;
}

} // namespace

bool SqliteDb::Open(const std::string& path, bool create, int busyMs, std::string* error) {
    Close();
    const bool plainFile = !path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0;
    if (plainFile && RefuseLinks(path, error))
        return false;
    // SQLite makes a new database file 0644 whatever the umask. Made here
    // first, it gets the mode of every other new file in the data folder
    // (group-writable where the operators' group shares it), and SQLite
    // gives the -wal and -shm files the database's mode.
    if (create && plainFile) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            ::close(fd);
    }
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    return OpenWith(path, flags, busyMs, error);
}

bool SqliteDb::OpenReadOnly(const std::string& path, int busyMs, std::string* error) {
    Close();
    if (RefuseLinks(path, error))
        return false;
    return OpenWith(path, SQLITE_OPEN_READONLY, busyMs, error);
}

bool SqliteDb::OpenWith(const std::string& path, int flags, int busyMs, std::string* error) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        if (error)
            *error = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        Close();
        return false;
    }
    busyMs_ = busyMs;
    sqlite3_busy_handler(db_, &SqliteDb::WaitForLock, this);
    sqlite3_extended_result_codes(db_, 1);
    SetCancel(cancel_);
    return true;
}

void SqliteDb::Close() {
    if (db_ != nullptr)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool SqliteDb::Exec(const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = message != nullptr ? message : Error();
    sqlite3_free(message);
    return false;
}

std::string SqliteDb::Error() const {
    return db_ != nullptr ? sqlite3_errmsg(db_) : "the database is not open";
}

SqliteWrite::SqliteWrite(SqliteDb& db) : db_(db) {
    begun_ = db_.Exec("BEGIN IMMEDIATE", nullptr);
}

SqliteWrite::~SqliteWrite() {
    if (begun_)
        db_.Exec("ROLLBACK", nullptr);
}

bool SqliteWrite::Commit(std::string* error) {
    if (!begun_) {
        if (error)
            *error = db_.Error();
        return false;
    }
    if (!db_.Exec("COMMIT", error))
        return false;
    begun_ = false;
    return true;
}

} // namespace kelvo
