#pragma once
// One stand command against a scripted stand over loopback TCP: the request
// it sends, the answer it gets, its result and what reaches the window.
#include "worker/WorkerHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvo::test {

using Events = std::vector<std::string>;

struct CommandCase {
    const char* name;
    std::function<bool(TObdThread&)> run;
    Bytes request;
    PeerAction answer;
    bool result;
    Events events;
};

inline Bytes Filled(size_t n, uint8_t first, uint8_t step = 1) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(first + step * i);
    return bytes;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The packet with its checksum one off.
inline Bytes BadCs(Bytes packet) {
    packet.back() = static_cast<uint8_t>(packet.back() + 1);
    return packet;
}

class ScriptedCommands : public ::testing::Test {
protected:
    // The answer time-out: a loaded machine must still answer every exchange
    // in time. A test about the time-out itself sets the link's own.
    static constexpr int kAnswerMs = 2000;
    // A stand that stays silent fails whatever the time-out: a short one
    // keeps such cases of a table quick.
    static constexpr int kSilentMs = 50;

    void SetUp() override {
        ASSERT_TRUE(h.peer.ListenTcp());
        h.peer.Start();
        auto settings = h.TcpSettings();
        settings.timeoutMs = kAnswerMs;
        ASSERT_TRUE(h.ConnectSuspended(settings));
    }

    void Check(const CommandCase& c) {
        SCOPED_TRACE(c.name);
        h.peer.SetHandler([a = c.answer](const Bytes&) { return a; });
        h.window.events.clear();
        const size_t before = h.peer.Requests().size();
        const int answerMs = h.worker->link->timeoutMs;
        if (c.answer.reply.empty())
            h.worker->link->timeoutMs = kSilentMs;
        const bool result = h.OnWorkerSide([&] { return c.run(*h.worker); });
        h.worker->link->timeoutMs = answerMs;
        EXPECT_EQ(result, c.result);
        ASSERT_TRUE(h.peer.WaitForRequests(c.request.at(0), 1, std::chrono::seconds(10)));
        const auto requests = h.peer.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(Hex(requests.back().bytes.data(), requests.back().bytes.size()),
                  Hex(c.request.data(), c.request.size()));
        EXPECT_EQ(h.window.events, c.events);
    }

    // Requests after the first `from`, as hex text.
    std::vector<std::string> RequestsSince(size_t from) const {
        std::vector<std::string> texts;
        const auto requests = h.peer.Requests();
        for (size_t i = from; i < requests.size(); ++i)
            texts.push_back(Hex(requests[i].bytes.data(), requests[i].bytes.size()));
        return texts;
    }

    WorkerHarness h;
};

} // namespace kelvo::test
