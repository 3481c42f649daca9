// The settings window's entry point and the worker answers that fill it.
#include "ui/main/TFormObdTest.h"
#include "ui/settings/TFormSetup.h"

namespace kelvo {

namespace {

// The stand's parameter block: its first 128 EEPROM bytes, read in halves.
constexpr uint16_t kBlockHalf = 64;

} // namespace

void TFormObdTest::mSetupClick() {
    if (!CheckPassword())
        return;
    if (FormSetup == nullptr)
        FormSetup = new TFormSetup(this);
    FormSetup->show();
    FormSetup->raise();
    FormSetup->activateWindow();
    if (!worker_)
        return;
    worker_->tasks.QueueReadEeprom(0, kBlockHalf);
    worker_->tasks.QueueReadEeprom(kBlockHalf, kBlockHalf);
    worker_->tasks.QueueTask(25);
    worker_->tasks.QueueTask(26);
    worker_->tasks.QueueTask(27);
}

// Runs the window's closing steps (it sends the stand's parameters and saves
// the settings) while the worker and the settings are still there.
void TFormObdTest::CloseSetup() {
    TFormSetup* setup = FormSetup;
    if (setup == nullptr)
        return;
    setup->close();
    FormSetup = nullptr;
    delete setup;
}

void TFormObdTest::ShowEepromBlock(uint16_t address, std::span<const uint8_t> data) {
    PublishStoredImages(address, data);
    if (FormSetup != nullptr && (address == 0 || address == kBlockHalf) && data.size() == kBlockHalf)
        FormSetup->ShowEepromBlock(address, data);
}

void TFormObdTest::ShowImageCs(char code, uint16_t checksum) {
    if (FormSetup != nullptr)
        FormSetup->ShowImageCs(code, checksum);
}

} // namespace kelvo
