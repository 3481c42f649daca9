#pragma once
// The worker's first-in first-out task queue. The window thread appends, the
// worker takes; one lock, held only while a record goes in or out, so no task
// ever runs under it. Adding a task also ends the worker's idle wait.
#include "worker/TASK.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class TASK_LIST {
public:
    using Clock = std::chrono::steady_clock;

    TASK_LIST() = default;
    ~TASK_LIST() { Clear(); }
    TASK_LIST(const TASK_LIST&) = delete;
    TASK_LIST& operator=(const TASK_LIST&) = delete;

    void Add(const TASK& task);
    bool Take(TASK& task);
    void Clear();
    size_t Count() const;

    // Blocks until a task is waiting, `stop` is set, or the deadline passes.
    void WaitUntil(Clock::time_point deadline, const std::atomic<bool>& stop);
    // Ends a WaitUntil early so that it looks at its stop flag again.
    void Interrupt();

    // Builders: each queues one zeroed record with its fields set. Those with
    // a range condition queue nothing (and return false) when it fails.
    bool QueueTask(int32_t code);
    bool QueueFirmwareTask(int32_t code, std::string path);
    bool QueueReadFlash(uint16_t address);
    bool QueueStandUpdate(bool restart, const std::vector<uint8_t>& image);
    bool QueueReadPage(uint16_t page);
    bool QueueWriteEeprom(uint16_t address, const uint8_t* bytes, int count);
    bool QueueEraseSector(uint16_t sector);
    bool QueueReadEeprom(uint16_t address, int count);
    bool Queue200Hz(bool on);
    bool QueueU12(uint8_t level);
    bool QueueReadDsPic(uint32_t address);
    bool QueueConfigByte(int index, uint8_t value);
    bool QueueReadAdc(uint8_t channel);
    bool QueueS(uint8_t parameter);
    bool QueueUartText(std::string_view text);

private:
    bool QueueWithArgs(int32_t code, int32_t a, uint16_t b);

    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::deque<TASK> list_;
};

} // namespace kelvo
