#pragma once
// Feeds the page's live streams: listens on its own connection for the
// stands' NOTIFY kelvo_status, reads the stands again at once when one comes
// (and every couple of seconds, so a stand that fell silent turns offline),
// and watches kit_records for new records. What changed goes to the hub: a
// stand's new row, the whole list when stands come or go, "records" when
// there are new records to count, "database" when it stops or starts
// answering.
#include "floor/ConnectionPool.h"
#include "floor/EventHub.h"

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

struct pg_conn;

namespace kelvo {

class StatusWatcher {
public:
    StatusWatcher(std::string url, std::vector<int> shiftStarts, ConnectionPool& db, EventHub& hub);
    ~StatusWatcher();
    StatusWatcher(const StatusWatcher&) = delete;
    StatusWatcher& operator=(const StatusWatcher&) = delete;

    void Start();
    void Stop();

    // The rhythm of the reads that no notification starts.
    static constexpr std::chrono::milliseconds kRefreshEvery{2000};
    static constexpr std::chrono::milliseconds kRecordsEvery{5000};
    // Notifications that come close together are read as one.
    static constexpr std::chrono::milliseconds kCoalesce{150};

private:
    void Run();
    bool Listen();
    void CloseListen();
    // Waits for a notification, the stop or the time; true when notified.
    bool Wait(std::chrono::milliseconds timeout);
    void Refresh();
    void CheckRecords();
    void Report(const std::string& what, const std::string& error);

    std::string url_;
    std::vector<int> shiftStarts_;
    ConnectionPool& db_;
    EventHub& hub_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    pg_conn* listen_ = nullptr;
    std::map<std::string, std::string> shown_; // per stand key: what its tile shows
    std::string recordsMark_;
    std::string lastError_;
    bool databaseDown_ = false;
};

} // namespace kelvo
