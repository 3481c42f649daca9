#pragma once
// Keeps this copy's row of stand_status on the factory server up to date, on
// a thread of its own: at once when anything but the currents changed, and
// at least every heartbeat, each write followed by NOTIFY kelvo_status.
// Latest wins: the window hands over its newest status and goes on; nothing
// is queued, and while the server is away the newest status simply waits for
// the next attempt. Today's counters are read from this PC's kit records.
#include "records/StandStatusRow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace kelvo {

struct StandStatusShared;

// The server's table, created on a writing role's first connection.
extern const char* const kStandStatusTable;

class StandStatusWriter {
public:
    struct Options {
        int heartbeatMs = 5000;
        int connectMs = 3000;   // connecting, and each statement
        int firstRetryMs = 500; // after a failure; doubles up to maxRetryMs
        int maxRetryMs = 5000;
        int stopWaitMs = 100; // the most the destructor waits for the thread
    };
    struct Report {
        int64_t written = 0;  // rows written since the start
        bool reached = false; // the last attempt reached the server
        std::string error;    // why the last attempt failed
    };

    // url: the factory database (libpq); dbPath: this PC's kit records
    // (empty: the counters stay 0).
    StandStatusWriter(std::string url, std::string dbPath);
    StandStatusWriter(std::string url, std::string dbPath, Options options);
    // Stops the thread; one still inside a call the system bounds on its own
    // (a host name's lookup) finishes alone, holding nothing of the caller.
    ~StandStatusWriter();
    StandStatusWriter(const StandStatusWriter&) = delete;
    StandStatusWriter& operator=(const StandStatusWriter&) = delete;

    // The newest status; never waits for the server.
    void Publish(const StandStatusRow& status);
    Report GetReport() const;
    const std::string& Url() const { return url_; }

private:
    std::string url_;
    int stopWaitMs_;
    std::shared_ptr<StandStatusShared> shared_;
    std::thread thread_;
};

} // namespace kelvo
