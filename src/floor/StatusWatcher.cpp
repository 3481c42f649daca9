#include "floor/StatusWatcher.h"

#include "floor/JsonWriter.h"
#include "floor/RangeSql.h"
#include "floor/StandBoard.h"
#include "records/HidePasswords.h"
#include "records/IsoTime.h"
#include "records/ShiftTimes.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace kelvo {

namespace {

using Clock = std::chrono::steady_clock;

std::string StandKey(const StandRow& s) {
    return s.host + '/' + std::to_string(s.copy);
}

// What a tile shows: everything but the heartbeat's time while online.
std::string Shown(const StandRow& s) {
    return StandJson(s, !s.online);
}

} // namespace

StatusWatcher::StatusWatcher(std::string url, std::vector<int> shiftStarts, ConnectionPool& db, EventHub& hub)
    : url_(std::move(url)), shiftStarts_(std::move(shiftStarts)), db_(db), hub_(hub) {}

StatusWatcher::~StatusWatcher() {
    Stop();
}

void StatusWatcher::Start() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void StatusWatcher::Stop() {
    if (!thread_.joinable())
        return;
    stop_ = true;
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
    thread_.join();
    CloseListen();
    for (int& fd : wake_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void StatusWatcher::Report(const std::string& what, const std::string& error) {
    const std::string text = what + ": " + HidePasswords(error);
    if (text == lastError_)
        return;
    lastError_ = text;
    std::cerr << "kelvo-floor: " << text << std::endl;
}

bool StatusWatcher::Listen() {
    const char* keys[] = {"dbname", "connect_timeout", nullptr};
    const char* values[] = {url_.c_str(), "5", nullptr};
    listen_ = PQconnectdbParams(keys, values, 1);
    if (PQstatus(listen_) != CONNECTION_OK) {
        Report("no live updates", PQerrorMessage(listen_));
        CloseListen();
        return false;
    }
    PGresult* r = PQexec(listen_, "LISTEN kelvo_status");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        Report("no live updates", PQresultErrorMessage(r));
    PQclear(r);
    if (!ok)
        CloseListen();
    else
        PQsetnonblocking(listen_, 1);
    return ok;
}

void StatusWatcher::CloseListen() {
    if (listen_ != nullptr)
        PQfinish(listen_);
    listen_ = nullptr;
}

bool StatusWatcher::Wait(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listen_ != nullptr ? PQsocket(listen_) : -1, POLLIN, 0}};
    const int rc = ::poll(fds, 2, static_cast<int>(std::max<long long>(0, timeout.count())));
    if (rc <= 0 || listen_ == nullptr || (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
        return false;
    if (!PQconsumeInput(listen_)) {
        Report("no live updates", PQerrorMessage(listen_));
        CloseListen();
        return false;
    }
    bool notified = false;
    while (PGnotify* n = PQnotifies(listen_)) {
        notified = true;
        PQfreemem(n);
    }
    return notified;
}

void StatusWatcher::Run() {
    auto nextRefresh = Clock::now();
    auto nextRecords = Clock::now();
    auto nextListen = Clock::now();
    bool pending = true;
    while (!stop_) {
        if (listen_ == nullptr && Clock::now() >= nextListen) {
            if (!Listen())
                nextListen = Clock::now() + kRefreshEvery;
            pending = true; // what came while nobody listened
        }
        const auto now = Clock::now();
        if (pending || now >= nextRefresh) {
            Refresh();
            pending = false;
            nextRefresh = Clock::now() + kRefreshEvery;
        }
        // Looked at with no page open too: the mark is then there before a
        // page's first read, and a record that comes in between is announced.
        if (now >= nextRecords) {
            CheckRecords();
            nextRecords = Clock::now() + kRecordsEvery;
        }
        const auto until = std::min(nextRefresh, nextRecords);
        if (Wait(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()))) {
            // A stand that changes often is read at most every kCoalesce.
            Wait(kCoalesce);
            pending = true;
        }
    }
}

void StatusWatcher::Refresh() {
    std::vector<StandRow> stands;
    std::string error;
    if (!ReadStands(db_, stands, &error)) {
        Report("cannot read the stands", error);
        // The tiles would go on saying "online": the pages are told.
        if (!databaseDown_)
            hub_.Publish(EventFrame("database", JsonWriter()
                                                    .BeginObject()
                                                    .Key("ok")
                                                    .Bool(false)
                                                    .Key("error")
                                                    .String(HidePasswords(error))
                                                    .EndObject()
                                                    .Take()));
        databaseDown_ = true;
        return;
    }
    lastError_.clear();
    if (databaseDown_)
        hub_.Publish(EventFrame("database", "{\"ok\":true}"));
    databaseDown_ = false;
    const std::string all = StandsJson(stands);
    hub_.SetPicture(EventFrame("stands", all));
    std::map<std::string, std::string> shown;
    for (const StandRow& s : stands)
        shown[StandKey(s)] = Shown(s);
    bool sameStands = shown.size() == shown_.size();
    for (auto a = shown.begin(), b = shown_.begin(); sameStands && a != shown.end(); ++a, ++b)
        sameStands = a->first == b->first;
    if (!sameStands) {
        hub_.Publish(EventFrame("stands", all));
    } else {
        for (const StandRow& s : stands) {
            const std::string key = StandKey(s);
            if (shown[key] != shown_[key])
                hub_.Publish(EventFrame("stand", StandJson(s)));
        }
    }
    shown_ = std::move(shown);
}

// New records show as a change of how many the current shift holds: a
// record that waited in an outbox counts in the shift of its own time, and
// the pages show only the current one. A window sliding with the clock would
// lose old records off its end at every look, and every open page would read
// the yield again without a new record. A new shift changes the mark too, so
// the pages move on to it.
void StatusWatcher::CheckRecords() {
    PgRows exists;
    PgRows rows;
    std::string error;
    if (!db_.Query(kRecordsTableExists, {}, &exists, &error))
        return Report("cannot read the records", error);
    if (!HasRecordsTable(exists))
        return;
    const TimeRange shift = ShiftAt(NowMs(), shiftStarts_);
    PgParams range;
    AddRangeParams(range, shift);
    if (!db_.Query("SELECT count(*) FROM kit_records WHERE " + TimeInRange(1), range, &rows, &error))
        return Report("cannot read the records", error);
    const std::string count = rows.Text(0, 0);
    const std::string mark = std::to_string(shift.fromMs) + '/' + count;
    if (!recordsMark_.empty() && mark != recordsMark_)
        hub_.Publish(EventFrame("records", "{\"count\":" + count + "}"));
    recordsMark_ = mark;
}

} // namespace kelvo
