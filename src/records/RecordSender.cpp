#include "records/RecordSender.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

namespace kelvo {

namespace {

constexpr int kBatch = 500;

} // namespace

std::string SenderLockPath(const std::string& dbPath) {
    return dbPath + "-sender.lock";
}

SenderLock::~SenderLock() {
    Unlock();
}

bool SenderLock::Lock(bool wait) {
    if (fd_ >= 0)
        return true;
    // Never through a link planted in a shared folder (see SqliteDb::Open).
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return false;
    int rc;
    do
        rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return true;
    ::close(fd_);
    fd_ = -1;
    return false;
}

void SenderLock::Unlock() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

namespace {

struct Delivery {
    RecordStore& store;
    CentralStore& central;
    int batchMs;
    const std::atomic<bool>* stop;
    SendResult& result;
};

bool Stopping(const Delivery& d) {
    return d.stop != nullptr && *d.stop;
}

// Delivers items [from, to): all in one statement, or, when the server
// refuses that for what a record holds, each half on its own. False when
// the server could not be reached (or this PC's database failed).
bool Deliver(Delivery& d, std::vector<OutboxItem>& items, size_t from, size_t to) {
    if (from == to)
        return true;
    if (Stopping(d))
        return false;
    std::vector<KitRecord> records;
    std::vector<int64_t> seqs;
    for (size_t i = from; i < to; ++i) {
        records.push_back(items[i].record);
        seqs.push_back(items[i].seq);
    }
    std::string error;
    if (d.central.Upsert(records, PgDeadline(d.batchMs), &error)) {
        // Delivered: should this fail, the batch is sent again, harmlessly.
        if (!d.store.MarkSent(seqs, &d.result.error))
            return false;
        d.result.sent += static_cast<int64_t>(seqs.size());
        return true;
    }
    if (!IsContentRefusal(d.central.SqlState())) {
        d.result.error = error;
        return false;
    }
    if (to - from == 1) {
        if (!d.store.SetAside(items[from].seq, error, &d.result.error))
            return false;
        ++d.result.setAside;
        return true;
    }
    const size_t middle = from + (to - from) / 2;
    return Deliver(d, items, from, middle) && Deliver(d, items, middle, to);
}

} // namespace

SendResult SendWaiting(RecordStore& store, CentralStore& central, const std::vector<int>& copies, int batchMs,
                       const std::atomic<bool>* stop) {
    SendResult result;
    std::vector<OutboxItem> items;
    Delivery delivery{store, central, batchMs, stop, result};
    bool failed = !central.Ready(PgDeadline(batchMs), &result.error);
    for (size_t c = 0; c < copies.size() && !failed; ++c) {
        while (!failed && (stop == nullptr || !*stop)) {
            if (!store.NextToSend(copies[c], kBatch, items, &result.error)) {
                failed = true;
                break;
            }
            if (items.empty())
                break;
            failed = !Deliver(delivery, items, 0, items.size());
        }
    }
    result.reached = !failed;
    for (int copy : copies) {
        int64_t waiting = 0;
        store.CountWaiting(copy, waiting, nullptr);
        result.waiting += waiting;
    }
    return result;
}

RecordSender::RecordSender(std::string dbPath, std::string url, int copy)
    : RecordSender(std::move(dbPath), std::move(url), copy, Options{}) {}

RecordSender::RecordSender(std::string dbPath, std::string url, int copy, Options options)
    : dbPath_(std::move(dbPath)), url_(std::move(url)), copy_(copy), options_(options),
      thread_([this] { Run(); }) {}

RecordSender::~RecordSender() {
    RequestStop();
    thread_.join();
}

void RecordSender::RequestStop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void RecordSender::Notify() {
    {
        std::lock_guard lock(mutex_);
        notified_ = true;
    }
    wake_.notify_all();
}

RecordSender::Status RecordSender::GetStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void RecordSender::Publish(const Status& status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

bool RecordSender::Wait(int ms) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_ || notified_; });
    notified_ = false;
    return !stop_;
}

// Records written back to back (a flood after an outage, a busy line of
// copies) notify faster than a count over a long queue reads. Reading at
// every notice would keep a reader in the write-ahead log all the time, and
// the log starts over only at a moment with none, so it would grow without
// bound while the server is away.
bool RecordSender::Pace(std::chrono::steady_clock::time_point last) {
    const auto until = last + std::chrono::milliseconds(options_.minReadGapMs);
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, until, [this] { return stop_.load(); });
    return !stop_;
}

void RecordSender::Count(RecordStore& store) {
    Status status = GetStatus();
    std::string error;
    if (store.CountWaiting(copy_, status.waiting, &error))
        status.counted = true;
    store.CountRejected(status.rejected, &error);
    Publish(status);
}

void RecordSender::Run() {
    RecordStore store;
    store.SetCancel(&stop_);
    CentralStore central(url_);
    central.SetCancel(&stop_);
    SenderLock lock(SenderLockPath(dbPath_));
    int retryMs = options_.firstRetryMs;
    auto retryAt = PgClock::now();
    auto lastRead = std::chrono::steady_clock::now() - std::chrono::milliseconds(options_.minReadGapMs);
    while (!stop_) {
        if (!Pace(lastRead))
            break;
        lastRead = std::chrono::steady_clock::now();
        if (!store.IsOpen()) {
            std::string error;
            if (!store.Open(dbPath_, true, &error)) {
                Status status = GetStatus();
                status.error = error;
                Publish(status);
                if (!Wait(options_.maxRetryMs))
                    break;
                continue;
            }
        }
        // The window's connection leaves this work to the sender's thread.
        store.Checkpoint(nullptr);
        Count(store);
        const Status now = GetStatus();
        // Nothing to do, or a failed attempt not yet due again: wait, and
        // keep the count true meanwhile.
        if (url_.empty() || now.waiting == 0 || PgClock::now() < retryAt) {
            const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(retryAt - PgClock::now());
            const int ms = url_.empty() || now.waiting == 0
                               ? options_.recountMs
                               : std::clamp<int>(due.count(), 1, options_.recountMs);
            if (!Wait(ms))
                break;
            continue;
        }
        // Another copy is sending this folder's records.
        if (!lock.Lock(false)) {
            if (!Wait(options_.recountMs))
                break;
            continue;
        }
        const SendResult result = SendWaiting(store, central, {copy_}, options_.connectMs, &stop_);
        lock.Unlock();
        Status status = GetStatus();
        status.counted = true;
        status.waiting = result.waiting;
        store.CountRejected(status.rejected, nullptr);
        status.sent += result.sent;
        status.reached = result.reached;
        status.error = result.error;
        Publish(status);
        if (result.reached) {
            retryMs = options_.firstRetryMs;
            retryAt = PgClock::now();
        } else {
            central.Close();
            retryAt = PgClock::now() + std::chrono::milliseconds(retryMs);
            retryMs = std::min(retryMs * 2, options_.maxRetryMs);
        }
    }
}

} // namespace kelvo
