/*
 * Checks the worker's task queue. Tasks come out first in first out with duplicates kept, and each
 * builder fills code, a, b and the data, path or image fields as the cases list. Builders that
 * have limits refuse bad input by returning false and queueing nothing. WaitUntil returns early
 * when a task is added, or when Interrupt is called with the stop flag set. TakeOne reports an
 * empty queue at the point of the take.
 */
#include "worker/TASK_LIST.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <thread>

namespace kelvo {
namespace {

// Take fills task through the reference. On failure the EXPECT records the error, but a default
// task is still returned.
TASK TakeOne(TASK_LIST& list) {
    TASK task;
    EXPECT_TRUE(list.Take(task));
    return task;
}

TEST(TASK_LIST, FirstInFirstOut) {
    TASK_LIST list;
    TASK task;
    EXPECT_FALSE(list.Take(task));
    list.QueueTask(29);
    list.QueueReadAdc(14);
    list.QueueTask(29); // duplicates are kept
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(TakeOne(list).code, 29);
    // QueueReadAdc queues code 28, with the channel in a.
    EXPECT_EQ(TakeOne(list).code, 28);
    EXPECT_EQ(TakeOne(list).code, 29);
    EXPECT_FALSE(list.Take(task));
}

TEST(TASK_LIST, ClearDropsEverything) {
    TASK_LIST list;
    list.QueueFirmwareTask(7, "/tmp/test.hex");
    list.QueueStandUpdate(true, std::vector<uint8_t>(1000, 0x55));
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
}

// One row per builder: the call to make, and the code, a and b its task must carry.
struct BuilderCase {
    const char* name;
    std::function<bool(TASK_LIST&)> queue;
    int32_t code;
    int32_t a;
    uint16_t b;
};

TEST(TASK_LIST, BuildersSetTheirFields) {
    const BuilderCase cases[] = {
        {"QueueTask", [](TASK_LIST& l) { return l.QueueTask(29); }, 29, 0, 0},
        {"QueueReadFlash", [](TASK_LIST& l) { return l.QueueReadFlash(0x1234); }, 0, 0, 0x1234},
        {"QueueReadPage", [](TASK_LIST& l) { return l.QueueReadPage(4095); }, 4, 0, 4095},
        {"QueueEraseSector", [](TASK_LIST& l) { return l.QueueEraseSector(15); }, 15, 0, 15},
        {"QueueReadEeprom", [](TASK_LIST& l) { return l.QueueReadEeprom(64, 64); }, 16, 64, 64},
        {"Queue200Hz on", [](TASK_LIST& l) { return l.Queue200Hz(true); }, 17, 1, 0},
        {"Queue200Hz off", [](TASK_LIST& l) { return l.Queue200Hz(false); }, 17, 0, 0},
        {"QueueU12", [](TASK_LIST& l) { return l.QueueU12(201); }, 18, 201, 0},
        {"QueueReadDsPic", [](TASK_LIST& l) { return l.QueueReadDsPic(0x89ABCDEF); }, 20,
         static_cast<int32_t>(0x89ABCDEF), 0},
        {"QueueConfigByte", [](TASK_LIST& l) { return l.QueueConfigByte(18, 0xCF); }, 24, 0xCF, 18},
        {"QueueReadAdc", [](TASK_LIST& l) { return l.QueueReadAdc(31); }, 28, 31, 0},
        {"QueueS", [](TASK_LIST& l) { return l.QueueS(255); }, 31, 255, 0},
    };
    // Each case gets a fresh list, so TakeOne sees only that case's task. Path and image must stay
    // empty for every builder in the table.
    for (const auto& c : cases) {
        TASK_LIST list;
        EXPECT_TRUE(c.queue(list)) << c.name;
        const TASK task = TakeOne(list);
        EXPECT_EQ(task.code, c.code) << c.name;
        EXPECT_EQ(task.a, c.a) << c.name;
        EXPECT_EQ(task.b, c.b) << c.name;
        EXPECT_TRUE(task.path.empty() && task.image.empty()) << c.name;
    }
}

TEST(TASK_LIST, PathAndImageTravelInsideTheTask) {
    TASK_LIST list;
    list.QueueFirmwareTask(9, "/data/main.hex");
    const std::vector<uint8_t> image(32768, 0xA5);
    // 32768 bytes are accepted and 32769 refused, so the image limit is exactly 32768. The refused
    // call leaves two tasks in the queue.
    EXPECT_TRUE(list.QueueStandUpdate(true, image));
    EXPECT_FALSE(list.QueueStandUpdate(false, std::vector<uint8_t>(32769, 0)));
    const TASK firmware = TakeOne(list);
    EXPECT_EQ(firmware.code, 9);
    EXPECT_EQ(firmware.path, "/data/main.hex");
    const TASK update = TakeOne(list);
    EXPECT_EQ(update.code, 2);
    EXPECT_EQ(update.a, 1);
    EXPECT_EQ(update.image, image);
    EXPECT_EQ(list.Count(), 0u);
}

TEST(TASK_LIST, WriteEepromQueuesOnlyOneToSixtyFourBytes) {
    TASK_LIST list;
    std::array<uint8_t, 65> bytes{};
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    // Lengths 0 and 65 are both refused, and neither queues anything.
    EXPECT_FALSE(list.QueueWriteEeprom(1, bytes.data(), 0));
    EXPECT_FALSE(list.QueueWriteEeprom(1, bytes.data(), 65));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.QueueWriteEeprom(128, bytes.data(), 64));
    const TASK task = TakeOne(list);
    EXPECT_EQ(task.code, 14);
    EXPECT_EQ(task.a, 64);
    EXPECT_EQ(task.b, 128);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 64, task.data.begin()));
    // A zero at data[64] shows the task's buffer reaches past the 64 copied bytes and is zero
    // there.
    EXPECT_EQ(task.data[64], 0);
}

TEST(TASK_LIST, ConfigByteIndexMustBeFourToEighteen) {
    TASK_LIST list;
    // 3 and 19 lie just outside 4..18, one on each side.
    EXPECT_FALSE(list.QueueConfigByte(3, 1));
    EXPECT_FALSE(list.QueueConfigByte(19, 1));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.QueueConfigByte(4, 1));
    EXPECT_EQ(list.Count(), 1u);
}

TEST(TASK_LIST, UartTextIsSixteenBytesZeroPaddedOrCut) {
    TASK_LIST list;
    // The first text has 8 characters and is padded with zeros to 16. The second has 20 and is cut
    // to its first 16, with data[16] still zero.
    list.QueueUartText("at$rprd;");
    list.QueueUartText("0123456789ABCDEFGHIJ");
    const TASK padded = TakeOne(list);
    EXPECT_EQ(padded.code, 33);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(padded.data.data()), 8), "at$rprd;");
    for (size_t i = 8; i < padded.data.size(); ++i)
        EXPECT_EQ(padded.data[i], 0) << i;
    const TASK cut = TakeOne(list);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut.data.data()), 16), "0123456789ABCDEF");
    EXPECT_EQ(cut.data[16], 0);
}

TEST(TASK_LIST, AddEndsTheIdleWait) {
    TASK_LIST list;
    std::atomic<bool> stop{false};
    const auto deadline = TASK_LIST::Clock::now() + std::chrono::seconds(60);
    // The adder may run before or after WaitUntil starts waiting. Either way the wait must end
    // long before the 60 s deadline, which EXPECT_LT checks.
    std::thread adder([&] { list.QueueTask(29); });
    list.WaitUntil(deadline, stop);
    adder.join();
    EXPECT_LT(TASK_LIST::Clock::now(), deadline);
    EXPECT_EQ(list.Count(), 1u);
}

TEST(TASK_LIST, InterruptEndsTheIdleWaitWhenStopIsSet) {
    TASK_LIST list;
    std::atomic<bool> stop{false};
    const auto deadline = TASK_LIST::Clock::now() + std::chrono::seconds(60);
    std::thread stopper([&] {
        // stop is set before Interrupt, so the woken waiter sees it and returns instead of waiting
        // again.
        stop = true;
        list.Interrupt();
    });
    list.WaitUntil(deadline, stop);
    stopper.join();
    EXPECT_LT(TASK_LIST::Clock::now(), deadline);
}

} // namespace
} // namespace kelvo
