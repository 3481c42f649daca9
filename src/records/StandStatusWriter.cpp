/*
 * Keeps one row of stand_status per host and copy on a PostgreSQL server from a background thread,
 * and sends a notify in the same statement. Publish stores the newest row under a shared mutex and
 * wakes the thread only when more than the currents changed. StatusLoop waits until that row is
 * due, recounts today's tests from the local kit records, then connects, makes the table once per
 * connection and upserts the row. After a failure it closes the connection and backs off. The
 * destructor sets stop and cancel, then joins the thread or leaves it to finish alone.
 */
#include "records/StandStatusWriter.h"

#include "records/IsoTime.h"
#include "records/PgConnection.h"
#include "records/RecordStore.h"
#include "records/ShiftStats.h"
#include "records/ShiftTimes.h"
#include "settings/NumberText.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kelvo {

// The primary key (host, copy) is what the upsert's ON CONFLICT targets, one row per running copy.
const char* const kStandStatusTable =
    "CREATE TABLE IF NOT EXISTS stand_status ("
    " host text NOT NULL, copy integer NOT NULL, stand integer NOT NULL,"
    " kelvo_version text NOT NULL, stand_version text NOT NULL,"
    " link text NOT NULL,"
    " state integer NOT NULL, state_text text NOT NULL, stage integer NOT NULL, stage_text text NOT NULL,"
    " current_ma double precision NOT NULL, current0_ma double precision NOT NULL,"
    " imei text NOT NULL, kit bigint NOT NULL, passed_today integer NOT NULL, failed_today integer NOT NULL,"
    " fw_test_file text NOT NULL, fw_test_length integer NOT NULL, fw_test_checksum text NOT NULL,"
    " fw_main_file text NOT NULL, fw_main_length integer NOT NULL, fw_main_checksum text NOT NULL,"
    " fw_boot_file text NOT NULL, fw_boot_length integer NOT NULL, fw_boot_checksum text NOT NULL,"
    " updated_at timestamptz NOT NULL DEFAULT now(),"
    " PRIMARY KEY (host, copy))";

// b's currents are replaced by a's before comparing, so two rows that differ only in currents
// compare equal.
bool StatusChanged(const StandStatusRow& a, const StandStatusRow& b) {
    StandStatusRow c = b;
    c.currentMa = a.currentMa;
    c.current0Ma = a.current0Ma;
    return !(a == c);
}

namespace {

// Stands that connect at once create the table one after the other.
constexpr const char* kTableLock = "SELECT pg_advisory_xact_lock(4242002)";

// One statement, so that the notice goes out exactly when the row is in.
constexpr const char* kUpsert =
    "WITH row AS (INSERT INTO stand_status (host, copy, stand, kelvo_version, stand_version, link, state,"
    " state_text, stage, stage_text, current_ma, current0_ma, imei, kit, passed_today, failed_today,"
    " fw_test_file, fw_test_length, fw_test_checksum, fw_main_file, fw_main_length, fw_main_checksum,"
    " fw_boot_file, fw_boot_length, fw_boot_checksum, updated_at)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, $20,"
    " $21, $22, $23, $24, $25, now())"
    " ON CONFLICT (host, copy) DO UPDATE SET stand = EXCLUDED.stand, kelvo_version = EXCLUDED.kelvo_version,"
    " stand_version = EXCLUDED.stand_version, link = EXCLUDED.link, state = EXCLUDED.state,"
    " state_text = EXCLUDED.state_text, stage = EXCLUDED.stage, stage_text = EXCLUDED.stage_text,"
    " current_ma = EXCLUDED.current_ma, current0_ma = EXCLUDED.current0_ma, imei = EXCLUDED.imei,"
    " kit = EXCLUDED.kit, passed_today = EXCLUDED.passed_today, failed_today = EXCLUDED.failed_today,"
    " fw_test_file = EXCLUDED.fw_test_file, fw_test_length = EXCLUDED.fw_test_length,"
    " fw_test_checksum = EXCLUDED.fw_test_checksum, fw_main_file = EXCLUDED.fw_main_file,"
    " fw_main_length = EXCLUDED.fw_main_length, fw_main_checksum = EXCLUDED.fw_main_checksum,"
    " fw_boot_file = EXCLUDED.fw_boot_file, fw_boot_length = EXCLUDED.fw_boot_length,"
    " fw_boot_checksum = EXCLUDED.fw_boot_checksum, updated_at = now()"
    " RETURNING host)"
    " SELECT pg_notify('kelvo_status', $26) FROM row";

// The order must match the statement's placeholders: sixteen fields, then file, length and
// checksum for each stored image, filling $17 to $25, then "host/copy" as the notify payload in
// the last place.
PgParams RowParams(const StandStatusRow& s) {
    PgParams p = {s.host,
                  std::to_string(s.copy),
                  std::to_string(s.stand),
                  s.kelvoVersion,
                  s.standVersion,
                  std::string(s.linkOk ? "ok" : "lost"),
                  std::to_string(s.state),
                  s.stateText,
                  std::to_string(s.stage),
                  s.stageText,
                  ShortestText(s.currentMa),
                  ShortestText(s.current0Ma),
                  s.imei,
                  std::to_string(s.kit),
                  std::to_string(s.passedToday),
                  std::to_string(s.failedToday)};
    for (const StoredImageInfo& image : s.firmware) {
        p.push_back(image.file);
        p.push_back(std::to_string(image.length));
        p.push_back(image.checksum);
    }
    p.push_back(s.host + "/" + std::to_string(s.copy));
    return p;
}

} // namespace

// What the caller and the thread share; the thread keeps it alive as long as it runs.
struct StandStatusShared {
    // Guards every field below except cancel.
    std::mutex mutex;
    // Signalled by Publish on a change and by the destructor on stop.
    std::condition_variable wake;
    // Signalled once the thread has closed everything and set done.
    std::condition_variable finished;
    std::optional<StandStatusRow> latest;
    // Set by a changed status or a failed write; it makes TakeNext wait only for retryAt_ and not
    // for the heartbeat.
    bool urgent = false;
    bool stop = false;
    bool done = false;
    // Atomic because the connection's and the record store's loops read it without the mutex.
    std::atomic<bool> cancel{false};
    StandStatusWriter::Report report;
};

namespace {

// The thread's side: everything here lives on the thread and in Shared.
class StatusLoop {
public:
    using Shared = StandStatusShared;

    StatusLoop(std::shared_ptr<Shared> shared, std::string url, std::string dbPath,
               StandStatusWriter::Options options)
        : s_(std::move(shared)), url_(std::move(url)), dbPath_(std::move(dbPath)), o_(options) {
        // Lets the destructor's cancel end a connect or statement that is still waiting on the
        // server.
        conn_.SetCancel(&s_->cancel);
    }

    // Runs until TakeNext sees stop. Each pass writes the newest row, then reports the result.
    void Run() {
        StandStatusRow status;
        while (TakeNext(status)) {
            CountToday(status);
            std::string error;
            const bool ok = Write(status, &error);
            lastWrite_ = PgClock::now();
            // After a success, retryAt_ equals the write time, so the next change is due at once.
            // After a failure with the default options, the waits run 500, 1000, 2000 and 4000 ms,
            // then 5000 ms each.
            if (ok) {
                retryMs_ = o_.firstRetryMs;
                retryAt_ = lastWrite_;
            } else {
                conn_.Close();
                // A new connection must check the table again.
                tableReady_ = false;
                retryAt_ = lastWrite_ + std::chrono::milliseconds(retryMs_);
                retryMs_ = std::min(retryMs_ * 2, o_.maxRetryMs);
            }
            std::lock_guard lock(s_->mutex);
            // What the server missed is due again at the retry, newest first.
            if (!ok)
                s_->urgent = true;
            s_->report.written += ok ? 1 : 0;
            s_->report.reached = ok;
            s_->report.error = error;
        }
        // Both connections close on this thread before done is set, so the destructor sees done
        // only when nothing is left open.
        conn_.Close();
        store_.Close();
        std::lock_guard lock(s_->mutex);
        s_->done = true;
        s_->finished.notify_all();
    }

private:
    // Waits until the newest status is due: at once after a change (unless a
    // failed attempt is not yet due again), else at the heartbeat.
    bool TakeNext(StandStatusRow& status) {
        // stop is checked first on every wake, so a stop ends the wait even when a row is due.
        std::unique_lock lock(s_->mutex);
        for (;;) {
            if (s_->stop)
                return false;
            if (!s_->latest) {
                // With no row published yet there is nothing to time, so only Publish or the
                // destructor can wake it.
                s_->wake.wait(lock);
                continue;
            }
            // Example: after a write at t with a 5000 ms heartbeat, an unchanged row is due at t+5
            // s. A pending change is due at retryAt_ instead, which is already past after a
            // success.
            const auto beat = lastWrite_ + std::chrono::milliseconds(o_.heartbeatMs);
            const auto due = s_->urgent ? retryAt_ : std::max(beat, retryAt_);
            if (PgClock::now() >= due) {
                status = *s_->latest;
                s_->urgent = false;
                return true;
            }
            // Either a notify or the due time ends this wait. The loop then recomputes, since
            // Publish may have changed urgent.
            s_->wake.wait_until(lock, due);
        }
    }

    // The tests of this copy since local midnight, counted as the shift
    // report counts them. A database not there yet leaves them at 0.
    void CountToday(StandStatusRow& status) {
        if (dbPath_.empty())
            return;
        // The store stays open between rows; a failed open leaves the counters as the published
        // row had them.
        if (!store_.IsOpen() && !store_.Open(dbPath_, false, nullptr))
            return;
        StatsBuilder stats;
        // The single start at minute 0 makes the shift run from local midnight to the next
        // midnight, which is today.
        const bool read = store_.ForEach(
            ShiftAt(NowMs(), {0}),
            [&](const KitRecord& r) {
                if (r.copy == status.copy && r.host == status.host)
                    stats.Add(r);
                // Returning false ends the scan early once the writer is stopping.
                return !s_->cancel;
            },
            nullptr);
        // A failed read closes the store, so the next row opens it again.
        if (!read) {
            store_.Close();
            return;
        }
        // Only the test counts are used, so the open hour range does not matter.
        const ShiftStats counted = stats.Finish(0, 0);
        status.passedToday = counted.tests.passed;
        status.failedToday = counted.tests.failed;
    }

    bool Write(const StandStatusRow& status, std::string* error) {
        // This first deadline covers both connecting and making the table; the upsert gets a fresh
        // one of its own.
        const auto deadline = PgDeadline(o_.connectMs);
        if (!conn_.IsOpen() && !conn_.Connect(url_, deadline, error))
            return false;
        if (!tableReady_)
            tableReady_ = MakeTable(deadline, error);
        return tableReady_ &&
               conn_.Exec(kUpsert, RowParams(status), PgDeadline(o_.connectMs), nullptr, error);
    }

    // A table the administrator made leaves the role without the right to
    // create one as good as a role that has it.
    bool MakeTable(PgClock::time_point deadline, std::string* error) {
        PgRows rows;
        // Checking first lets a role without the right to create tables still write when the table
        // exists.
        if (!conn_.Exec("SELECT to_regclass('stand_status') IS NOT NULL", {}, deadline, &rows, error))
            return false;
        // "t" is PostgreSQL's text for true.
        if (rows.Count() > 0 && rows.Text(0, 0) == "t")
            return true;
        const bool ok =
            conn_.Exec("BEGIN", deadline, error) && conn_.Exec(kTableLock, {}, deadline, nullptr, error) &&
            conn_.Exec(kStandStatusTable, deadline, error) && conn_.Exec("COMMIT", deadline, error);
        if (!ok && conn_.IsOpen())
            conn_.Exec("ROLLBACK", deadline, nullptr);
        return ok;
    }

    std::shared_ptr<Shared> s_;
    std::string url_;
    std::string dbPath_;
    StandStatusWriter::Options o_;
    PgConnection conn_;
    RecordStore store_;
    bool tableReady_ = false;
    // Starting at the clock's epoch makes the first row due at once.
    PgClock::time_point lastWrite_{};
    PgClock::time_point retryAt_{};
    int retryMs_ = 0;
};

} // namespace

StandStatusWriter::StandStatusWriter(std::string url, std::string dbPath)
    : StandStatusWriter(std::move(url), std::move(dbPath), Options{}) {}

StandStatusWriter::StandStatusWriter(std::string url, std::string dbPath, Options options)
    : url_(std::move(url)), stopWaitMs_(options.stopWaitMs), shared_(std::make_shared<StandStatusShared>()) {
    // The thread's lambda owns the loop, and the loop owns shared_, so the state outlives this
    // object if the thread is detached.
    auto loop = std::make_shared<StatusLoop>(shared_, url_, std::move(dbPath), options);
    thread_ = std::thread([loop] { loop->Run(); });
}

StandStatusWriter::~StandStatusWriter() {
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    // Setting cancel interrupts a statement that is still running. stop alone would only end the
    // wait.
    shared_->cancel = true;
    shared_->wake.notify_all();
    // The wait is bounded by stopWaitMs_. A thread that is not done by then is detached and
    // finishes on its own, holding its shared state.
    const bool done = shared_->finished.wait_for(lock, std::chrono::milliseconds(stopWaitMs_),
                                                 [this] { return shared_->done; });
    lock.unlock();
    if (done)
        thread_.join();
    else
        thread_.detach();
}

void StandStatusWriter::Publish(const StandStatusRow& status) {
    {
        std::lock_guard lock(shared_->mutex);
        // urgent is ORed in, so an unchanged row published after a change does not cancel that
        // change's early write.
        const bool changed = !shared_->latest || StatusChanged(*shared_->latest, status);
        shared_->urgent = shared_->urgent || changed;
        // The row is always replaced, so the next heartbeat carries the newest currents even
        // without a wake.
        shared_->latest = status;
        if (!changed)
            return;
    }
    // Notifying outside the lock lets the woken thread take the mutex at once.
    shared_->wake.notify_all();
}

StandStatusWriter::Report StandStatusWriter::GetReport() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->report;
}

} // namespace kelvo
