#pragma once
// The live events of the page's streams: what the status watcher publishes
// goes to every open stream, in order. A stream that falls too far behind
// starts again from the current picture of the line instead of replaying
// what it missed. The number of streams is bounded.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace kelvo {

class EventHub {
public:
    explicit EventHub(int maxStreams) : maxStreams_(maxStreams) {}

    // A place for one more stream, and where it starts: false when all are
    // taken or the hub is closed.
    bool Join(uint64_t& position);
    void Leave();

    // Waits at most wait for events after position, then appends them (or
    // the current picture) to out as Server-Sent Events frames; out stays
    // empty when nothing came. False once the hub is closed.
    bool Next(uint64_t& position, std::chrono::milliseconds wait, std::string& out);

    // frame: one complete "event: …\ndata: …\n\n".
    void Publish(std::string frame);
    // The frame that shows the whole line; every stream starts with it.
    void SetPicture(std::string frame);
    void Close();

private:
    static constexpr size_t kBacklog = 256;
    // The position of a stream that has not had the picture yet.
    static constexpr uint64_t kFresh = UINT64_MAX;

    const int maxStreams_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> backlog_; // the last frames; the first has number next_ - size
    uint64_t next_ = 0;               // the number the next frame gets
    std::string picture_;
    int streams_ = 0;
    bool closed_ = false;
};

// "event: <name>\ndata: <json>\n\n"; json holds no line break.
std::string EventFrame(const std::string& name, const std::string& json);

} // namespace kelvo
