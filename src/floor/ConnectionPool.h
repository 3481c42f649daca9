#pragma once
// A few read-only connections to the factory database shared by the
// server's threads. A statement borrows a free connection (connecting it
// when needed) and gives it back; every step has a deadline, so a server that
// went away costs a request its deadline, never a hang.
#include "records/PgConnection.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kelvo {

class ConnectionPool {
public:
    ConnectionPool(std::string url, int size);

    // One statement with $1.. parameters. A connection that broke is opened
    // anew and the statement tried once more.
    bool Query(const std::string& sql, const PgParams& params, PgRows* rows, std::string* error);
    // Runs work on a borrowed connection the same way (work gets the
    // statement deadline to pass on).
    bool With(const std::function<bool(PgConnection&, PgClock::time_point, std::string*)>& work,
              std::string* error);

    // Deadlines of connecting and of one statement.
    static constexpr int kConnectMs = 5000;
    static constexpr int kStatementMs = 15000;
    // Memory one sort or hash of a statement may take on the server.
    static constexpr int kWorkMemMb = 64;

private:
    PgConnection* Borrow();
    void GiveBack(PgConnection* conn);
    bool Open(PgConnection& conn, std::string* error);

    std::string url_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<PgConnection>> all_;
    std::vector<PgConnection*> free_;
};

} // namespace kelvo
