#include "floor/FloorServer.h"

#include "floor/ApiRange.h"
#include "floor/DuplicateImeis.h"
#include "floor/FloorAssets.h"
#include "floor/JsonWriter.h"
#include "floor/KitHistory.h"
#include "floor/StandBoard.h"
#include "floor/YieldReport.h"
#include "records/HidePasswords.h"
#include "records/IsoTime.h"

#include <httplib.h>
#include <sys/socket.h>

namespace kelvo {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

void Reply(httplib::Response& res, int status, const std::string& json) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(json, kJson);
}

void ReplyError(httplib::Response& res, int status, const std::string& text) {
    Reply(res, status, JsonWriter().BeginObject().Key("error").String(text).EndObject().Take());
}

void DatabaseError(httplib::Response& res, const std::string& error) {
    ReplyError(res, 503, "База данных недоступна: " + HidePasswords(error));
}

std::optional<std::string> Param(const httplib::Request& req, const char* name) {
    if (!req.has_param(name))
        return std::nullopt;
    return req.get_param_value(name);
}

// The page and its scripts come only from here, and nothing a stand wrote
// can run as a script even if it reached the page as markup.
httplib::Headers SecurityHeaders() {
    return {{"X-Content-Type-Options", "nosniff"},
            {"Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
             "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Frame-Options", "DENY"}};
}

} // namespace

// The library listens with a backlog of 5: a hundred pages opened at once
// would wait for the kernel's one-second SYN retries. Its socket is
// reachable only from a subclass.
class FloorServer::Http : public httplib::Server {
public:
    void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

FloorServer::FloorServer(FloorOptions options)
    : options_(std::move(options)), db_(options_.url, kConnections), hub_(kMaxStreams),
      watcher_(options_.url, options_.shiftStarts, db_, hub_), http_(std::make_unique<Http>()) {
    http_->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    http_->set_default_headers(SecurityHeaders());
    // Headers and body go out as two writes: without this the body waits
    // for the peer's delayed acknowledgement, 40 ms on every answer.
    http_->set_tcp_nodelay(true);
    http_->set_payload_max_length(16 * 1024);
    http_->set_read_timeout(5, 0);
    http_->set_write_timeout(5, 0);
    // The library looks at an idle kept-alive connection every 10 ms: a
    // page's connections are let go a second after its last request.
    http_->set_keep_alive_timeout(1);
    http_->set_keep_alive_max_count(100);
    AddRoutes();
}

FloorServer::~FloorServer() {
    Stop();
}

bool FloorServer::Bind(std::string* error) {
    if (options_.listenPort == 0)
        port_ = http_->bind_to_any_port(options_.listenHost);
    else
        port_ = http_->bind_to_port(options_.listenHost, options_.listenPort) ? options_.listenPort : -1;
    if (port_ > 0)
        http_->WidenBacklog();
    if (port_ <= 0) {
        if (error)
            *error = "cannot listen on " + options_.listenHost + ":" + std::to_string(options_.listenPort);
        return false;
    }
    return true;
}

void FloorServer::Run() {
    watcher_.Start();
    http_->listen_after_bind();
    watcher_.Stop();
}

void FloorServer::Stop() {
    // The streams end first: the server waits for its threads.
    hub_.Close();
    http_->stop();
}

void FloorServer::AddRoutes() {
    http_->Get("/api/stands", [this](const httplib::Request&, httplib::Response& res) { Stands(res); });
    http_->Get("/api/yield",
               [this](const httplib::Request& req, httplib::Response& res) { Yield(req, res); });
    http_->Get("/api/duplicates",
               [this](const httplib::Request& req, httplib::Response& res) { Duplicates(req, res); });
    http_->Get(R"(/api/kit/([^/]*))",
               [this](const httplib::Request& req, httplib::Response& res) { Kit(req, res); });
    http_->Get("/events", [this](const httplib::Request&, httplib::Response& res) { Events(res); });
    // Browsers ask for an icon; there is none, and that is no error.
    http_->Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    http_->Get(R"(/[a-z.]*)",
               [this](const httplib::Request& req, httplib::Response& res) { Asset(req, res); });
    http_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            ReplyError(res, res.status, res.status == 404 ? "Не найдено" : "Запрос не выполнен");
    });
    http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        ReplyError(res, 500, "Внутренняя ошибка сервера");
    });
}

void FloorServer::Stands(httplib::Response& res) {
    std::vector<StandRow> stands;
    std::string error;
    if (!ReadStands(db_, stands, &error))
        return DatabaseError(res, error);
    Reply(res, 200, StandsJson(stands));
}

bool FloorServer::Range(const httplib::Request& req, httplib::Response& res, TimeRange& range) {
    std::string error;
    if (ResolveRange({Param(req, "since"), Param(req, "until")}, NowMs(), options_.shiftStarts, range, error))
        return true;
    ReplyError(res, 400, error);
    return false;
}

void FloorServer::Yield(const httplib::Request& req, httplib::Response& res) {
    TimeRange range;
    if (!Range(req, res, range))
        return;
    YieldReport report;
    std::string error;
    if (!ReadYield(db_, range, report, &error))
        return DatabaseError(res, error);
    Reply(res, 200, YieldJson(report, NowMs()));
}

void FloorServer::Duplicates(const httplib::Request& req, httplib::Response& res) {
    TimeRange range;
    if (!Range(req, res, range))
        return;
    std::string json;
    std::string error;
    if (!DuplicateImeisJson(db_, range, json, &error))
        return DatabaseError(res, error);
    Reply(res, 200, json);
}

void FloorServer::Kit(const httplib::Request& req, httplib::Response& res) {
    const std::string imei = req.matches[1];
    if (!IsImei(imei))
        return ReplyError(res, 400, "IMEI — это 15 цифр");
    std::string json;
    std::string error;
    switch (KitHistoryJson(db_, imei, json, &error)) {
    case KitLookup::Found:
        return Reply(res, 200, json);
    case KitLookup::NotFound:
        return ReplyError(res, 404, "IMEI " + imei + " не встречается в записях");
    case KitLookup::Failed:
        return DatabaseError(res, error);
    }
}

void FloorServer::Events(httplib::Response& res) {
    auto position = std::make_shared<uint64_t>(0);
    if (!hub_.Join(*position))
        return ReplyError(res, 503,
                          "Слишком много открытых страниц: не больше " + std::to_string(kMaxStreams));
    res.set_header("Cache-Control", "no-store");
    auto first = std::make_shared<bool>(true);
    res.set_chunked_content_provider(
        // Exactly this type: the library compresses (and so holds back) any other text.
        "text/event-stream",
        [this, position, first](size_t, httplib::DataSink& sink) {
            // A comment every quarter minute keeps proxies from closing the
            // stream and finds browsers that went away.
            std::string out = *first ? "retry: 3000\n\n" : "";
            *first = false;
            if (!hub_.Next(*position, std::chrono::seconds(15), out)) {
                sink.done();
                return true;
            }
            if (out.empty())
                out = ": keep-alive\n\n";
            return sink.write(out.data(), out.size());
        },
        [this](bool) { hub_.Leave(); });
}

void FloorServer::Asset(const httplib::Request& req, httplib::Response& res) {
    const FloorAsset* asset = FindAsset(req.path);
    if (asset == nullptr)
        return ReplyError(res, 404, "Не найдено");
    res.set_header("Cache-Control", "no-cache");
    // Straight from the program's memory: no copy per request, and not
    // compressed again for every page that loads.
    res.set_content_provider(asset->size, std::string(asset->contentType),
                             [asset](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(reinterpret_cast<const char*>(asset->data) + offset,
                                                   length);
                             });
}

} // namespace kelvo
