/*
 * A mutex-guarded FIFO of TASK records that the window fills and the worker drains. Add appends a
 * task and wakes waiters through the condition variable added_, and Take pops the front under the
 * same lock. WaitUntil lets the worker sleep until a task arrives, the stop flag is set or the
 * deadline passes, and Interrupt wakes it after that flag changes. The Queue builders pack each
 * request into code, a, b, data, path or image, and return false only for arguments they refuse.
 */
#include "worker/TASK_LIST.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kelvo {

void TASK_LIST::Add(const TASK& task) {
    {
        std::lock_guard lock(mutex_);
        list_.push_back(task);
    }
    // Notifying after the lock is released spares the woken waiter from blocking at once on a
    // mutex that is still held.
    added_.notify_all();
}

bool TASK_LIST::Take(TASK& task) {
    std::lock_guard lock(mutex_);
    if (list_.empty())
        return false;
    // Moving the front out avoids copying a stand image of up to kMaxStandImage bytes; the
    // moved-from entry is popped at once.
    task = std::move(list_.front());
    list_.pop_front();
    return true;
}

void TASK_LIST::Clear() {
    // Drains the list one task at a time through Take, so each removal locks separately, and a
    // task added during the loop may be removed as well.
    TASK task;
    while (Take(task)) {
    }
}

size_t TASK_LIST::Count() const {
    std::lock_guard lock(mutex_);
    return list_.size();
}

void TASK_LIST::WaitUntil(Clock::time_point deadline, const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wakeups and returns at once if a task is already queued or
    // stop is already set. The caller learns which of these ended the wait, or whether the
    // deadline did, only by checking again.
    added_.wait_until(lock, deadline, [&] { return !list_.empty() || stop.load(); });
}

void TASK_LIST::Interrupt() {
    // Taking the lock orders the caller's stop flag before the waiter's check.
    { std::lock_guard lock(mutex_); }
    added_.notify_all();
}

bool TASK_LIST::QueueWithArgs(int32_t code, int32_t a, uint16_t b) {
    TASK task;
    task.code = code;
    task.a = a;
    task.b = b;
    Add(task);
    return true;
}

bool TASK_LIST::QueueTask(int32_t code) {
    return QueueWithArgs(code, 0, 0);
}

bool TASK_LIST::QueueFirmwareTask(int32_t code, std::string path) {
    TASK task;
    task.code = code;
    task.path = std::move(path);
    Add(task);
    return true;
}

bool TASK_LIST::QueueReadFlash(uint16_t address) {
    return QueueWithArgs(taskReadFlash, 0, address);
}

bool TASK_LIST::QueueStandUpdate(bool restart, const std::vector<uint8_t>& image) {
    // The worker holds the image in a fixed buffer; a bigger one cannot be a
    // stand firmware and must not reach it.
    if (image.size() > kMaxStandImage)
        return false;
    TASK task;
    task.code = taskStandUpdate;
    task.a = restart ? 1 : 0;
    task.image = image;
    Add(task);
    return true;
}

bool TASK_LIST::QueueReadPage(uint16_t page) {
    return QueueWithArgs(taskReadPage, 0, page);
}

// A count of 1..64 fits the 66-byte data array; a holds the count, so it records how many leading
// bytes of data were copied.
bool TASK_LIST::QueueWriteEeprom(uint16_t address, const uint8_t* bytes, int count) {
    if (count < 1 || count > 64 || bytes == nullptr)
        return false;
    TASK task;
    task.code = taskWriteEeprom;
    task.a = count;
    task.b = address;
    std::memcpy(task.data.data(), bytes, static_cast<size_t>(count));
    Add(task);
    return true;
}

bool TASK_LIST::QueueEraseSector(uint16_t sector) {
    return QueueWithArgs(taskEraseSector, 0, sector);
}

bool TASK_LIST::QueueReadEeprom(uint16_t address, int count) {
    return QueueWithArgs(taskReadEeprom, count, address);
}

bool TASK_LIST::Queue200Hz(bool on) {
    return QueueWithArgs(task200Hz, on ? 1 : 0, 0);
}

bool TASK_LIST::QueueU12(uint8_t level) {
    return QueueWithArgs(taskU12, level, 0);
}

bool TASK_LIST::QueueReadDsPic(uint32_t address) {
    return QueueWithArgs(taskReadDsPic, static_cast<int32_t>(address), 0);
}

// Only config byte indexes 4..18 are accepted; the value travels in a and the index in b.
bool TASK_LIST::QueueConfigByte(int index, uint8_t value) {
    if (index < 4 || index > 18)
        return false;
    return QueueWithArgs(taskConfigByte, value, static_cast<uint16_t>(index));
}

bool TASK_LIST::QueueReadAdc(uint8_t channel) {
    return QueueWithArgs(taskReadAdc, channel, 0);
}

bool TASK_LIST::QueueS(uint8_t parameter) {
    return QueueWithArgs(taskSendS, parameter, 0);
}

bool TASK_LIST::QueueUartText(std::string_view text) {
    TASK task;
    task.code = taskSendUartText;
    // At most 16 bytes are copied, so longer text is cut. Shorter text leaves the rest of data
    // zero from its value-initialisation: "ABC" leaves bytes 3..65 zero.
    std::memcpy(task.data.data(), text.data(), std::min<size_t>(text.size(), 16));
    Add(task);
    return true;
}

} // namespace kelvo
