#include "floor/EventHub.h"

namespace kelvo {

bool EventHub::Join(uint64_t& position) {
    std::lock_guard lock(mutex_);
    if (closed_ || streams_ >= maxStreams_)
        return false;
    ++streams_;
    position = kFresh;
    return true;
}

void EventHub::Leave() {
    std::lock_guard lock(mutex_);
    --streams_;
}

bool EventHub::Next(uint64_t& position, std::chrono::milliseconds wait, std::string& out) {
    std::unique_lock lock(mutex_);
    const bool fresh = position == kFresh;
    // A stream opened before the line was first read waits for its picture.
    if (fresh)
        changed_.wait_for(lock, wait, [&] { return closed_ || !picture_.empty(); });
    else
        changed_.wait_for(lock, wait, [&] { return closed_ || position < next_; });
    if (closed_)
        return false;
    if (fresh && picture_.empty())
        return true;
    const uint64_t first = next_ - backlog_.size();
    if (fresh || position < first) {
        out += picture_;
        position = next_;
        return true;
    }
    for (uint64_t n = position; n < next_; ++n)
        out += backlog_[n - first];
    position = next_;
    return true;
}

void EventHub::Publish(std::string frame) {
    {
        std::lock_guard lock(mutex_);
        backlog_.push_back(std::move(frame));
        if (backlog_.size() > kBacklog)
            backlog_.pop_front();
        ++next_;
    }
    changed_.notify_all();
}

// The line is read again every couple of seconds, mostly unchanged: only a
// new picture wakes the streams (and only those still waiting for their
// first one care), not a hundred threads each time for nothing.
void EventHub::SetPicture(std::string frame) {
    {
        std::lock_guard lock(mutex_);
        if (frame == picture_)
            return;
        picture_ = std::move(frame);
    }
    changed_.notify_all();
}

void EventHub::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::string EventFrame(const std::string& name, const std::string& json) {
    return "event: " + name + "\ndata: " + json + "\n\n";
}

} // namespace kelvo
