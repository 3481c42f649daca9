#pragma once
// One request from the window to the worker. A plain record: the window
// builds it through the TASK_LIST builders, the worker copies it out and runs
// the operation of its code.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

// The biggest stand firmware image a task may carry (the worker's buffer).
constexpr size_t kMaxStandImage = 32768;

// Task codes, in the order of the worker's dispatch table.
enum TaskCode : int32_t {
    taskReadFlash = 0,
    taskWriteFlash = 1,
    taskStandUpdate = 2,
    taskFlashChecksums = 3,
    taskReadPage = 4,
    taskApplyUpdate = 5,
    taskAt25Info = 6,
    taskWriteTestFirmware = 7,
    taskCompareTestFirmware = 8,
    taskWriteMainFirmware = 9,
    taskCompareMainFirmware = 10,
    taskWriteBootloader = 11,
    taskCompareBootloader = 12,
    taskReadConfig = 13,
    taskWriteEeprom = 14,
    taskEraseSector = 15,
    taskReadEeprom = 16,
    task200Hz = 17,
    taskU12 = 18,
    taskDsPicId = 19,
    taskReadDsPic = 20,
    taskDsPicConfig = 21,
    taskEraseDsPic = 22,
    taskProgramDsPic = 23,
    taskConfigByte = 24,
    taskTestImageCs = 25,
    taskMainImageCs = 26,
    taskBootImageCs = 27,
    taskReadAdc = 28,
    taskReadCurrents = 29,
    taskReadImei = 30,
    taskSendS = 31,
    taskFetchUartText = 32,
    taskSendUartText = 33,
    taskCodeCount = 34,
};

struct TASK {
    int32_t code = 0;
    int32_t a = 0;  // most tasks use the low byte only; task 20 all 32 bits
    uint16_t b = 0; // address, page, sector, block or index
    std::array<uint8_t, 66> data{};
    std::string path;           // tasks 7..12: the firmware file
    std::vector<uint8_t> image; // task 2: the stand firmware image
};

} // namespace kelvo
