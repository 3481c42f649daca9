// Updating the stand controller's own firmware: the stand image goes into the
// upper half of the stand's program flash in 64-byte blocks, each checked
// against what the stand returns, and 'U' makes the stand take it into use.
#include "link/Packet.h"
#include "worker/TObdThread.h"

#include <algorithm>
#include <cstring>

namespace kelvo {

namespace {

constexpr uint32_t kUpdateAddress = 0x8200;
constexpr int32_t kUpdateBlock = 64;
// Past this length the flash address would wrap into the running firmware.
constexpr int32_t kMaxUpdateLength = 0x10000 - kUpdateAddress;

std::string Position(int32_t offset) {
    return "...Позиция: " + std::to_string(offset);
}

} // namespace

std::string TObdThread::ApplyStandFirmware() {
    uint8_t buffer[4] = {'U', 'U', 'u', 0};
    SetCS(buffer, sizeof buffer);
    if (!link->Exchange(buffer, sizeof buffer, buffer, 2))
        return "Не удалось выполнить команду 'U'...";
    if (buffer[0] != 0x55 || buffer[1] != 0xAB)
        return "Ошибка в команде 'U'...";
    return {};
}

bool TObdThread::UpdateStandFirmware(bool apply) {
    abort = false;
    const int32_t length = std::min<int32_t>(imageLength, static_cast<int32_t>(image.size()));
    ShowProgress("Запись обновления ПО стенда...", length);
    std::string error;
    if (length <= 0 || length > kMaxUpdateLength)
        error = "Недопустимая длина образа ПО стенда: " + std::to_string(length);
    for (int32_t k = 0; error.empty() && k < length; k += kUpdateBlock) {
        if (SetProgress(k)) {
            error = "Прервано пользователем !";
            break;
        }
        // A last block shorter than 64 bytes is filled up as erased flash.
        uint8_t block[kUpdateBlock];
        std::memset(block, 0xFF, sizeof block);
        std::memcpy(block, image.data() + k, static_cast<size_t>(std::min(kUpdateBlock, length - k)));
        if (!WriteFlashBlock(static_cast<uint16_t>(kUpdateAddress + k), block))
            error = "Не удалось записать !" + Position(k);
        else if (std::memcmp(flashData.data(), block, sizeof block) != 0)
            error = "Ошибки в записанных данных !" + Position(k);
    }
    if (error.empty() && apply)
        error = ApplyStandFirmware();
    if (!error.empty()) {
        Report("Ошибка обновления ПО: " + error);
        ShowProgress("", 0);
        ShowUpdateResult(error);
        return false;
    }
    SetProgress(0);
    Report("Успешное обновление ПО ...");
    ShowProgress("", 0);
    ShowUpdateResult("");
    return true;
}

void TObdThread::TaskStandUpdate(const TASK& task) {
    taskOk = UpdateStandFirmware((task.a & 0xFF) != 0);
}

// The window shows nothing for this command; a failure still gets a line so
// that it is never taken for success.
void TObdThread::TaskApplyUpdate(const TASK&) {
    const std::string error = ApplyStandFirmware();
    if (!error.empty())
        Report(error);
    taskOk = error.empty();
}

} // namespace kelvo
