/*
 * Wraps a libpq connection that never waits past a caller's deadline. Connect first resolves hosts
 * through PgConnectParams, then drives PQconnectStartParams and PQconnectPoll with WaitSocket
 * between steps. Exec sends a statement, flushes it with Send and collects every result with
 * Receive; a row result goes to PgRows, which owns and frees it. A timeout, lost connection or
 * send failure closes the connection, and the next Exec reports "not connected" until Connect runs
 * again.
 */
#include "records/PgConnection.h"

#include "records/HidePasswords.h"
#include "records/PgConnectParams.h"

#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include <utility>

namespace kelvo {

namespace {

bool Fail(std::string* error, const std::string& text) {
    if (error)
        *error = text;
    return false;
}

// libpq's messages end with a line feed and may run over several lines, and
// some repeat the connection string with its password.
std::string Clean(const char* text) {
    // Example: "FATAL: x\nDETAIL: y\n" becomes "FATAL: x DETAIL: y".
    std::string s = HidePasswords(text != nullptr ? text : "");
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Installed after connecting, so that server notices are dropped instead of going to libpq's
// default notice processor.
void IgnoreNotice(void*, const char*) {}

} // namespace

PgRows::PgRows(pg_result* result) : result_(result) {}

PgRows::~PgRows() {
    PQclear(result_);
}

PgRows::PgRows(PgRows&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

PgRows& PgRows::operator=(PgRows&& other) noexcept {
    if (this != &other) {
        PQclear(result_);
        // Frees the current result before taking the other's. The moved-from object is left empty,
        // so its destructor frees nothing.
        result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
}

int PgRows::Count() const {
    return result_ != nullptr ? PQntuples(result_) : 0;
}

std::optional<std::string> PgRows::Value(int row, int column) const {
    if (result_ == nullptr || PQgetisnull(result_, row, column))
        return std::nullopt;
    // Uses the reported length, so a value keeps any embedded zero bytes. A SQL NULL, or a PgRows
    // without a result, gives nullopt.
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<size_t>(PQgetlength(result_, row, column)));
}

std::string PgRows::Text(int row, int column) const {
    return Value(row, column).value_or(std::string());
}

long long PgRows::Int(int row, int column) const {
    const std::optional<std::string> v = Value(row, column);
    // A NULL reads as 0; text that is not a number makes std::stoll throw.
    return v ? std::stoll(*v) : 0;
}

PgConnection::~PgConnection() {
    Close();
}

void PgConnection::Close() {
    sqlState_.clear();
    if (conn_ != nullptr)
        PQfinish(conn_);
    conn_ = nullptr;
}

bool PgConnection::WaitSocket(bool forWrite, PgClock::time_point deadline) {
    const int fd = PQsocket(conn_);
    if (fd < 0)
        return false;
    // In slices, so that a cancel is seen soon: the window waits for a
    // stopping thread no more than 100 ms.
    constexpr long long kSliceMs = 20;
    for (;;) {
        if (cancel_ != nullptr && *cancel_)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PgClock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        // Without a cancel flag, a single poll waits the whole remaining time; with one, it waits
        // at most 20 ms before the flag is checked again. Less than a whole millisecond left
        // counts as none.
        const long long wait =
            cancel_ != nullptr ? std::min<long long>(left.count(), kSliceMs) : left.count();
        const int rc = ::poll(&p, 1, static_cast<int>(wait));
        if (rc > 0)
            return true;
        // A poll interrupted by a signal is retried, and a slice that runs out loops back to check
        // the flag and deadline again.
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

bool PgConnection::Connect(const std::string& url, PgClock::time_point deadline, std::string* error) {
    // Closes first, so a repeated Connect drops any earlier connection.
    Close();
    // libpq would look a host name up itself, without a deadline.
    PgParamList params;
    if (!PgConnectParams(url, deadline, cancel_, params, error))
        return false;
    // Texts are UTF-8 whatever the database's encoding, the url or the
    // environment (PGCLIENTENCODING) say: the server converts.
    std::erase_if(params, [](const auto& p) { return p.first == "client_encoding"; });
    params.emplace_back("client_encoding", "UTF8");
    std::vector<const char*> keywords, values;
    for (const auto& [keyword, value] : params) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // Both arrays end with nullptr, as libpq requires. expand_dbname 0 takes dbname literally,
    // since the url has already been parsed into params.
    conn_ = PQconnectStartParams(keywords.data(), values.data(), 0);
    if (conn_ == nullptr)
        return Fail(error, "out of memory");
    if (PQstatus(conn_) == CONNECTION_BAD) {
        const std::string message = Clean(PQerrorMessage(conn_));
        Close();
        return Fail(error, message);
    }
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED) {
            const std::string message = Clean(PQerrorMessage(conn_));
            Close();
            return Fail(error, message);
        }
        if (!WaitSocket(status == PGRES_POLLING_WRITING, deadline)) {
            Close();
            return Fail(error, "timeout expired");
        }
        status = PQconnectPoll(conn_);
    }
    PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
    // Non-blocking mode lets PQsendQuery return before all data is written; Send then flushes the
    // rest within the deadline.
    PQsetnonblocking(conn_, 1);
    return true;
}

bool PgConnection::Send(PgClock::time_point deadline) {
    for (;;) {
        // PQflush returns 0 once everything is sent, 1 while data remains and -1 on failure.
        const int rc = PQflush(conn_);
        if (rc == 0)
            return true;
        if (rc < 0)
            return false;
        // The server may need to be read before it takes more.
        if (!WaitSocket(true, deadline))
            return false;
        if (!PQconsumeInput(conn_))
            return false;
    }
}

bool PgConnection::Receive(PgClock::time_point deadline, PgRows* rows, std::string* error) {
    std::string failure;
    for (;;) {
        // Every result must be read until PQgetResult gives null before the connection takes
        // another query, so the loop goes on even after a failure.
        while (PQisBusy(conn_)) {
            if (!WaitSocket(false, deadline)) {
                Abandon();
                return Fail(error, "timeout expired");
            }
            if (!PQconsumeInput(conn_)) {
                const std::string message = Clean(PQerrorMessage(conn_));
                Close();
                return Fail(error, message);
            }
        }
        pg_result* result = PQgetResult(conn_);
        if (result == nullptr)
            break;
        const ExecStatusType status = PQresultStatus(result);
        // Only the first failing result sets the message and SQLSTATE; later results of a
        // multi-statement text cannot overwrite them.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && failure.empty()) {
            failure = Clean(PQresultErrorMessage(result));
            const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            sqlState_ = state != nullptr ? state : "";
        }
        // With several row-returning statements, rows ends up holding the last one's rows, and
        // each assignment frees the result before it.
        if (rows != nullptr && status == PGRES_TUPLES_OK)
            *rows = PgRows(result);
        else
            PQclear(result);
    }
    if (!failure.empty())
        return Fail(error, failure);
    return true;
}

// A statement that outlived its deadline: the connection's state is no longer
// known, so it goes (the server ends the statement when it sees it gone).
// No cancel request: that would open a connection without a deadline.
void PgConnection::Abandon() {
    Close();
}

bool PgConnection::Exec(const std::string& sql, const PgParams& params, PgClock::time_point deadline,
                        PgRows* rows, std::string* error) {
    sqlState_.clear();
    if (conn_ == nullptr)
        return Fail(error, "not connected");
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    // Without parameters the simple-query path is used, which also accepts several statements in
    // one text; with parameters the text must be a single statement.
    const int sent = params.empty() ? PQsendQuery(conn_, sql.c_str())
                                    : PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()),
                                                        nullptr, values.data(), nullptr, nullptr, 0);
    if (!sent) {
        const std::string message = Clean(PQerrorMessage(conn_));
        Close();
        return Fail(error, message);
    }
    if (!Send(deadline)) {
        Abandon();
        return Fail(error, "timeout expired");
    }
    if (!Receive(deadline, rows, error))
        return false;
    // A connection that went bad during the statement is closed, so the next Exec fails at once
    // with "not connected".
    if (PQstatus(conn_) != CONNECTION_OK)
        Close();
    return true;
}

bool IsContentRefusal(const std::string& sqlState) {
    if (sqlState.size() != 5)
        return false;
    // The listed classes cover connection, transaction, authentication, syntax, resource and
    // system errors, none of which is about the row's content. Example: "23505" has class "23",
    // which is not listed, so it counts as a content refusal. "08006" does not count, and neither
    // does any state that is not five characters long.
    static const char* const kNotContent[] = {"08", "0A", "25", "28", "3D", "3F", "40", "42",
                                              "53", "55", "57", "58", "F0", "HV", "XX"};
    const std::string cls = sqlState.substr(0, 2);
    for (const char* c : kNotContent)
        if (cls == c)
            return false;
    return true;
}

std::string PgDatabaseIdentity(const std::string& url) {
    PQconninfoOption* options = PQconninfoParse(url.c_str(), nullptr);
    if (options == nullptr)
        return url;
    std::string host, hostaddr, port, dbname, user;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        const std::string value = o->val != nullptr ? o->val : "";
        const std::string keyword = o->keyword;
        if (keyword == "host")
            host = value;
        else if (keyword == "hostaddr")
            hostaddr = value;
        else if (keyword == "port")
            port = value;
        else if (keyword == "dbname")
            dbname = value;
        else if (keyword == "user")
            user = value;
    }
    PQconninfoFree(options);
    if (host.empty())
        host = hostaddr;
    if (port.empty())
        port = "5432";
    if (dbname.empty())
        dbname = user;
    return host + ":" + port + "/" + dbname;
}

} // namespace kelvo
