#pragma once
// The floor view's HTTP server: the page (compiled in), the JSON API over the
// factory database and the live event streams. Read-only; requests are
// bounded in size and time; at most kMaxStreams event streams at once.
#include "floor/ConnectionPool.h"
#include "floor/EventHub.h"
#include "floor/FloorOptions.h"
#include "floor/StatusWatcher.h"
#include "records/RecordStore.h"

#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace kelvo {

class FloorServer {
public:
    explicit FloorServer(FloorOptions options);
    ~FloorServer();
    FloorServer(const FloorServer&) = delete;
    FloorServer& operator=(const FloorServer&) = delete;

    // Takes the listening socket; Port() then tells the port (for port 0).
    bool Bind(std::string* error);
    int Port() const { return port_; }
    // Serves until Stop(); starts the status watcher.
    void Run();
    // From any thread (a signal's, a test's).
    void Stop();

    ConnectionPool& Database() { return db_; }

    static constexpr int kMaxStreams = 200;
    // Threads for requests: every open stream holds one.
    static constexpr int kThreads = kMaxStreams + 40;
    static constexpr int kConnections = 6;

private:
    void AddRoutes();
    void Stands(httplib::Response& res);
    void Yield(const httplib::Request& req, httplib::Response& res);
    void Duplicates(const httplib::Request& req, httplib::Response& res);
    void Kit(const httplib::Request& req, httplib::Response& res);
    void Events(httplib::Response& res);
    void Asset(const httplib::Request& req, httplib::Response& res);
    bool Range(const httplib::Request& req, httplib::Response& res, TimeRange& range);

    class Http;

    FloorOptions options_;
    ConnectionPool db_;
    EventHub hub_;
    StatusWatcher watcher_;
    std::unique_ptr<Http> http_;
    int port_ = 0;
};

} // namespace kelvo
