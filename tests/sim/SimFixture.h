#pragma once
#include "StandSimulator.h"
#include "sim/SimTestClient.h"

#include <gtest/gtest.h>
#include <memory>

namespace kelvo::test {

// Exchange for a reply the test goes on to read: one that is not exactly
// replyLength bytes long fails the test and comes back as that many zero
// bytes, so the checks that index it fail instead of reading past its end.
inline Bytes FullReply(SimTestClient& client, const Bytes& request, size_t replyLength) {
    const Bytes reply = client.Exchange(request, replyLength);
    if (reply.size() == replyLength)
        return reply;
    ADD_FAILURE() << "request " << static_cast<int>(request.empty() ? 0 : request[0]) << ": " << reply.size()
                  << " bytes of a " << replyLength << "-byte reply";
    return Bytes(replyLength, 0);
}

// A fresh simulator on a free loopback port and a client connected to it.
class SimFixture : public ::testing::Test {
protected:
    static SimOptions FastOptions() {
        SimOptions o;
        o.port = 0;
        o.timeScale = 20;
        return o;
    }

    void StartSim(SimOptions options = FastOptions()) {
        options.port = 0;
        sim_ = std::make_unique<StandSimulator>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        ASSERT_TRUE(client_.ConnectTcp(sim_->Port()));
    }

    // The next status reply frames cleanly: proves nothing was left over.
    void ExpectCleanStatus() {
        Bytes reply = client_.Exchange(Request('S'), 15);
        ASSERT_EQ(reply.size(), 15u);
        EXPECT_TRUE(ReplyOk('S', reply));
    }

    std::unique_ptr<StandSimulator> sim_;
    SimTestClient client_;
};

} // namespace kelvo::test
