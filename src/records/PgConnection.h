#pragma once
// A connection to PostgreSQL through libpq whose every step has a deadline:
// connecting and each statement wait in poll() on the socket and give up
// when their time is over, so that an unreachable server never holds the
// caller longer than it allows.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kelvo {

using PgClock = std::chrono::steady_clock;

// The rows of one statement's result, as texts; a NULL reads as nullopt.
class PgRows {
public:
    PgRows() = default;
    explicit PgRows(pg_result* result);
    ~PgRows();
    PgRows(PgRows&& other) noexcept;
    PgRows& operator=(PgRows&& other) noexcept;
    PgRows(const PgRows&) = delete;
    PgRows& operator=(const PgRows&) = delete;

    int Count() const;
    std::optional<std::string> Value(int row, int column) const;
    std::string Text(int row, int column) const;
    long long Int(int row, int column) const;

private:
    pg_result* result_ = nullptr;
};

using PgParams = std::vector<std::optional<std::string>>;

class PgConnection {
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // A flag that, once set, ends every wait at once as if its deadline had
    // passed (the owner is going away). Must outlive the connection's use.
    void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }

    // url: a libpq connection string or URI; the connection always speaks UTF-8.
    bool Connect(const std::string& url, PgClock::time_point deadline, std::string* error);
    void Close();
    bool IsOpen() const { return conn_ != nullptr; }

    // Runs one statement with $1.. parameters. A failed or late statement
    // closes a connection that is no longer usable (the next call connects anew).
    bool Exec(const std::string& sql, const PgParams& params, PgClock::time_point deadline, PgRows* rows,
              std::string* error);
    // The SQLSTATE of the last failed statement the server refused; empty
    // when the last one succeeded or never got the server's answer.
    const std::string& SqlState() const { return sqlState_; }
    // Runs statements without parameters or results.
    bool Exec(const std::string& sql, PgClock::time_point deadline, std::string* error) {
        return Exec(sql, {}, deadline, nullptr, error);
    }

private:
    bool WaitSocket(bool forWrite, PgClock::time_point deadline);
    bool Send(PgClock::time_point deadline);
    bool Receive(PgClock::time_point deadline, PgRows* rows, std::string* error);
    void Abandon();

    pg_conn* conn_ = nullptr;
    const std::atomic<bool>* cancel_ = nullptr;
    std::string sqlState_;
};

// A refusal of what was sent (a constraint, a bad value, a trigger's
// exception): sending the same again will fail again. A lost connection, a
// time-out, a serialization failure or deadlock, a server that is shutting
// down, out of room or read-only, and the server's own set-up (rights,
// missing tables, authentication) are not: every record would meet them.
bool IsContentRefusal(const std::string& sqlState);

// Which database a connection string names, "host:port/dbname" (libpq's
// defaults filled in), so that two spellings of one server compare equal;
// the string itself when libpq cannot read it.
std::string PgDatabaseIdentity(const std::string& url);

// Milliseconds from now as a deadline.
inline PgClock::time_point PgDeadline(int ms) {
    return PgClock::now() + std::chrono::milliseconds(ms);
}

} // namespace kelvo
