#pragma once
// PostgreSQL for the tests: the throwaway server that scripts/test.sh starts
// (its URL in KELVO_TEST_PG_URL), a fresh database on it for each test, and
// private servers of the same script that a test may stop and start again.
#include "records/PgConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kelvo::test {

inline std::string TestServerUrl() {
    const char* url = std::getenv("KELVO_TEST_PG_URL");
    return url != nullptr ? url : "";
}

#define KELVO_SKIP_WITHOUT_PG()                                                                              \
    if (::kelvo::test::TestServerUrl().empty())                                                              \
    GTEST_SKIP() << "no PostgreSQL server: run the tests through scripts/test.sh, which starts one"

// The URL with another database's name.
inline std::string WithDatabase(const std::string& url, const std::string& name) {
    const size_t query = url.find('?');
    const std::string base = url.substr(0, query);
    const std::string rest = query == std::string::npos ? "" : url.substr(query);
    const size_t hostStart = base.find("://") + 3;
    const size_t slash = base.find('/', hostStart);
    return (slash == std::string::npos ? base : base.substr(0, slash)) + "/" + name + rest;
}

// Runs one statement on a connection of its own; the failure is the test's.
inline PgRows PgQuery(const std::string& url, const std::string& sql) {
    PgConnection c;
    std::string error;
    PgRows rows;
    if (!c.Connect(url, PgDeadline(30000), &error) || !c.Exec(sql, {}, PgDeadline(60000), &rows, &error))
        ADD_FAILURE() << sql << ": " << error;
    return rows;
}

inline long long PgCount(const std::string& url, const std::string& sql) {
    const PgRows rows = PgQuery(url, sql);
    return rows.Count() > 0 ? rows.Int(0, 0) : -1;
}

// A database of its own on the test server, dropped at the end.
class PgTestDatabase {
public:
    PgTestDatabase() : PgTestDatabase(TestServerUrl()) {}
    // options: what CREATE DATABASE takes after the name ("ENCODING 'WIN1251' ...").
    explicit PgTestDatabase(std::string serverUrl, const std::string& options = "")
        : server_(std::move(serverUrl)) {
        static std::atomic<int> counter{0};
        name_ = "kelvo_t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        PgQuery(server_, "CREATE DATABASE " + name_ + (options.empty() ? "" : " " + options));
        url_ = WithDatabase(server_, name_);
    }
    ~PgTestDatabase() {
        PgConnection c;
        if (c.Connect(server_, PgDeadline(30000), nullptr))
            c.Exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)", PgDeadline(60000), nullptr);
    }
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;

    const std::string& Url() const { return url_; }
    PgRows Query(const std::string& sql) const { return PgQuery(url_, sql); }
    long long Count(const std::string& sql) const { return PgCount(url_, sql); }

private:
    std::string server_;
    std::string name_;
    std::string url_;
};

// A server of its own (scripts/pg-server.sh), for tests that stop it.
class PgPrivateServer {
public:
    PgPrivateServer() { Run("start"); }
    ~PgPrivateServer() {
        if (!dir_.empty())
            Run("remove " + dir_);
    }
    PgPrivateServer(const PgPrivateServer&) = delete;
    PgPrivateServer& operator=(const PgPrivateServer&) = delete;

    bool Started() const { return !url_.empty(); }
    const std::string& Url() const { return url_; }
    // Its folder (the cluster in data/).
    const std::string& Dir() const { return dir_; }
    // The same server on the same port again.
    bool Start() { return Run("start " + dir_); }
    bool Stop() { return Run("stop " + dir_); }

private:
    bool Run(const std::string& args) {
        const std::string command = "bash '" KELVO_SOURCE_DIR "/scripts/pg-server.sh' " + args + " 2>&1";
        FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr)
            return false;
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out) != nullptr)
            text += buffer;
        const int status = ::pclose(out);
        for (const char* key : {"PG_DIR=", "PG_URL="}) {
            const size_t at = text.find(key);
            if (at == std::string::npos)
                continue;
            const size_t end = text.find('\n', at);
            const std::string value = text.substr(at + 7, end - at - 7);
            (key[3] == 'D' ? dir_ : url_) = value;
        }
        if (status != 0)
            ADD_FAILURE() << command << ":\n" << text;
        return status == 0;
    }

    std::string dir_;
    std::string url_;
};

} // namespace kelvo::test
