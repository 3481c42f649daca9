#include "floor/ConnectionPool.h"

namespace kelvo {

ConnectionPool::ConnectionPool(std::string url, int size) : url_(std::move(url)) {
    for (int i = 0; i < size; ++i) {
        all_.push_back(std::make_unique<PgConnection>());
        free_.push_back(all_.back().get());
    }
}

PgConnection* ConnectionPool::Borrow() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [this] { return !free_.empty(); });
    PgConnection* conn = free_.back();
    free_.pop_back();
    return conn;
}

void ConnectionPool::GiveBack(PgConnection* conn) {
    {
        std::lock_guard lock(mutex_);
        free_.push_back(conn);
    }
    freed_.notify_one();
}

// The view only reads: its sessions refuse to write even under a role that
// could, and no statement runs longer than a request may wait. A month's
// counts group half a million rows: compiling them (JIT) cost more than it
// saved, and the default work_mem sent their sorts and hashes to disk.
bool ConnectionPool::Open(PgConnection& conn, std::string* error) {
    return conn.Connect(url_, PgDeadline(kConnectMs), error) &&
           conn.Exec("SET default_transaction_read_only = on; SET statement_timeout = " +
                         std::to_string(kStatementMs) +
                         "; SET TIME ZONE 'UTC'; SET jit = off; SET work_mem = '" +
                         std::to_string(kWorkMemMb) + "MB'",
                     PgDeadline(kConnectMs), error);
}

bool ConnectionPool::Query(const std::string& sql, const PgParams& params, PgRows* rows, std::string* error) {
    return With([&](PgConnection& conn, PgClock::time_point deadline,
                    std::string* e) { return conn.Exec(sql, params, deadline, rows, e); },
                error);
}

bool ConnectionPool::With(const std::function<bool(PgConnection&, PgClock::time_point, std::string*)>& work,
                          std::string* error) {
    PgConnection* conn = Borrow();
    bool ok = false;
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
        const bool wasOpen = conn->IsOpen();
        if (!wasOpen && !Open(*conn, error))
            break;
        ok = work(*conn, PgDeadline(kStatementMs), error);
        // Only a connection that was already open may have gone stale.
        if (ok || !wasOpen || conn->IsOpen())
            break;
    }
    GiveBack(conn);
    return ok;
}

} // namespace kelvo
