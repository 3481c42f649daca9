// Every stand-memory, firmware and dsPIC33 task code reaches its operation:
// each is queued as the window queues it and run by the worker against the
// stand simulator.
#include "firmware/SimulatedStand.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using ServiceTasks = test::SimulatedStand;

// Every task code runs once, in this order, in one simulator session, so later cases see what
// earlier ones left: the EEPROM write at 200 is what the EEPROM read case and the final check
// find.
TEST_F(ServiceTasks, EachCodeRunsItsOperation) {
    static const uint8_t kBytes[] = {0x11, 0x22, 0x33, 0x44};
    struct Case {
        int32_t code;
        // Queues the task as the window does; Run checks that the queue call succeeded.
        std::function<bool(TASK_LIST&)> queue;
        std::string event; // an event the operation must hand to the window
    };
    // 64 zero bytes, one whole block, for the stand update case.
    const std::vector<uint8_t> standImage(64, 0x00);
    const Case cases[] = {
        {taskReadFlash, [](TASK_LIST& t) { return t.QueueReadFlash(0x9000); }, "hexdump 36864 "},
        {taskWriteFlash,
         [](TASK_LIST& t) {
             // The flash write is queued by hand through Add; b is the flash address 0x9000, which
             // the hexdump event shows as 36864.
             TASK task;
             task.code = taskWriteFlash;
             task.b = 0x9000;
             task.data.fill(0x00);
             t.Add(task);
             return true;
         },
         "hexdump 36864 00 00 00"},
        {taskStandUpdate, [&](TASK_LIST& t) { return t.QueueStandUpdate(false, standImage); }, "update "},
        {taskFlashChecksums, [](TASK_LIST& t) { return t.QueueTask(taskFlashChecksums); }, "flashcs 2 "},
        {taskReadPage, [](TASK_LIST& t) { return t.QueueReadPage(1); }, "page 1 "},
        {taskAt25Info, [](TASK_LIST& t) { return t.QueueTask(taskAt25Info); }, "debug SECTOR 15: protected"},
        {taskReadConfig, [](TASK_LIST& t) { return t.QueueTask(taskReadConfig); }, "config "},
        {taskWriteEeprom, [](TASK_LIST& t) { return t.QueueWriteEeprom(200, kBytes, 4); }, ""},
        {taskEraseSector, [](TASK_LIST& t) { return t.QueueEraseSector(14); },
         "debug Очистка сектора AT: ОK"},
        {taskReadEeprom, [](TASK_LIST& t) { return t.QueueReadEeprom(200, 4); }, "eeprom 200 11 22 33 44"},
        {taskDsPicId, [](TASK_LIST& t) { return t.QueueTask(taskDsPicId); }, "debug DEVID:  0x0C05"},
        {taskReadDsPic, [](TASK_LIST& t) { return t.QueueReadDsPic(0xFF0000); },
         "debug FF0000:  000C05 003003"},
        {taskDsPicConfig, [](TASK_LIST& t) { return t.QueueTask(taskDsPicConfig); },
         "debug Config  0xF80004="},
        {taskEraseDsPic, [](TASK_LIST& t) { return t.QueueTask(taskEraseDsPic); }, "debug Стирание OK..."},
        {taskProgramDsPic, [](TASK_LIST& t) { return t.QueueTask(taskProgramDsPic); }, "debug Запись OK..."},
        {taskConfigByte, [](TASK_LIST& t) { return t.QueueConfigByte(4, 0xCF); }, "debug Запись OK..."},
        {taskTestImageCs, [](TASK_LIST& t) { return t.QueueTask(taskTestImageCs); }, "imagecs M "},
        {taskMainImageCs, [](TASK_LIST& t) { return t.QueueTask(taskMainImageCs); }, "imagecs m "},
        {taskBootImageCs, [](TASK_LIST& t) { return t.QueueTask(taskBootImageCs); }, "imagecs X "},
        // Last: the stand restarts after 'U'.
        {taskApplyUpdate, [](TASK_LIST& t) { return t.QueueTask(taskApplyUpdate); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Events are cleared per case, so the prefix search sees only what this task produced.
        window.events.clear();
        // Run returns the worker's taskOk; on failure the recorded events are printed to show
        // which text the operation gave.
        EXPECT_TRUE(Run(c.queue)) << ::testing::PrintToString(window.events);
        // An empty expected event means only the result is checked, as for the EEPROM write and
        // the applying update.
        if (!c.event.empty()) {
            bool seen = false;
            for (const auto& e : window.events)
                seen = seen || e.rfind(c.event, 0) == 0;
            EXPECT_TRUE(seen) << c.event;
        }
    }
    // The four bytes the EEPROM write case put at 200 are still in the simulator's memory.
    EXPECT_EQ(Eeprom(200, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    // The stand update case is queued with false and sends no 'U', so the single 'U' comes from
    // taskApplyUpdate.
    EXPECT_EQ(sim->Stats().byCode['U'], 1u);
}

} // namespace
} // namespace kelvo
