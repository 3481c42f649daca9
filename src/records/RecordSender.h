#pragma once
// Delivers the waiting records to the factory database in the background,
// oldest first, and keeps trying while the server cannot be reached. It also
// checkpoints the database's log after each write it is told of, for the
// window whose connection leaves that to it (RecordStore::LeaveCheckpoints). One
// sender at a time per data folder (a lock file beside the database), so
// that two versions of a record never race each other to the server.
#include "records/CentralStore.h"
#include "records/RecordStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvo {

// The lock file of the database's sender.
std::string SenderLockPath(const std::string& dbPath);

// An exclusive advisory lock on a file, released with the object (or when
// the process ends, however it ends).
class SenderLock {
public:
    explicit SenderLock(std::string path) : path_(std::move(path)) {}
    ~SenderLock();
    SenderLock(const SenderLock&) = delete;
    SenderLock& operator=(const SenderLock&) = delete;
    // wait: block until the holder lets go; otherwise give up at once.
    bool Lock(bool wait);
    void Unlock();

private:
    std::string path_;
    int fd_ = -1;
};

struct SendResult {
    bool reached = false; // the server answered and took every batch offered
    int64_t sent = 0;     // versions delivered
    int64_t setAside = 0; // versions the server refused, set aside
    int64_t waiting = 0;  // versions still waiting afterwards
    std::string error;
};

// Sends what waits, in batches, until nothing does or the server cannot be
// reached. A record the server refuses for its content is set aside with the
// server's reason and the others go on (a refused batch is halved until the
// refused records stand alone). Every statement has batchMs to reach the
// server. stop, when set, ends it between statements.
// copies: the running copies whose server this is; only their records go
// (a record is sent only to the server of the copy that wrote it).
SendResult SendWaiting(RecordStore& store, CentralStore& central, const std::vector<int>& copies,
                       int batchMs = 30000, const std::atomic<bool>* stop = nullptr);

class RecordSender {
public:
    struct Options {
        int connectMs = 5000;    // connecting and each batch
        int firstRetryMs = 1000; // after a failure; doubles up to maxRetryMs
        int maxRetryMs = 10000;
        int recountMs = 5000;  // how often the count follows the other copies
        int minReadGapMs = 50; // between two rounds of reading the database
    };
    struct Status {
        bool counted = false; // the database was read at least once
        int64_t waiting = 0;  // versions waiting for the server
        int64_t rejected = 0; // records the server refused, set aside
        int64_t sent = 0;     // delivered since the sender started
        bool reached = false; // the last attempt reached the server
        std::string error;    // why the last attempt failed
    };

    // Sends the records running copy `copy` writes (and wrote before) to
    // url; url empty: nothing is sent, the count is still kept.
    RecordSender(std::string dbPath, std::string url, int copy);
    RecordSender(std::string dbPath, std::string url, int copy, Options options);
    ~RecordSender();
    RecordSender(const RecordSender&) = delete;
    RecordSender& operator=(const RecordSender&) = delete;

    // A record was written: count and send now.
    void Notify();
    // Ends every wait of the thread at once, without waiting for it.
    void RequestStop();
    Status GetStatus() const;
    const std::string& Url() const { return url_; }

private:
    void Run();
    void Publish(const Status& status);
    // Waits for a notice, stop, or the time; true unless stopping.
    bool Wait(int ms);
    // Waits out what is left of the gap since `last`, notices or not; true
    // unless stopping.
    bool Pace(std::chrono::steady_clock::time_point last);
    void Count(RecordStore& store);

    std::string dbPath_;
    std::string url_;
    int copy_ = 0;
    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool notified_ = false;
    std::atomic<bool> stop_{false};
    Status status_;
    std::thread thread_;
};

} // namespace kelvo
