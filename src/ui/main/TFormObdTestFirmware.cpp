// Firmware commands of the main menu and the service panel: the board
// images on the stand, the stand's own firmware, the stored dsPIC33
// configuration, and the lessons folder.
#include "firmware/HexDigits.h"
#include "firmware/StandImage.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "ui/DesktopOpen.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/main/TFormObdTest.h"
#include "ui/service/TFormP33Cfg.h"

#include <QFileDialog>
#include <QListWidget>

#include <vector>

namespace kelvo {

namespace {

struct ImageChoice {
    const char* title;
    std::string TFormObdTest::*file;
    const TextKey& key;
};

const ImageChoice kImageChoices[] = {
    {"Выбор файла обновления тестового ПО", &TFormObdTest::TestPOFile, Keys::TestPO},
    {"Выбор файла обновления основного ПО", &TFormObdTest::MainPOFile, Keys::MainPO},
    {"Выбор файла обновления ПО загрузчика", &TFormObdTest::AuxPOFile, Keys::AuxPO},
};

constexpr uint16_t kConfigRecordsAddress = 128;
constexpr int kConfigRecordsSize = 32;

// An open dialog for an existing HEX file, starting at the file last chosen.
bool ChooseHexFile(QWidget* owner, const char* name, const char* title, std::string& file) {
    QFileDialog dialog(owner, QString::fromUtf8(title));
    dialog.setObjectName(name);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter("hex file (*.hex)");
    dialog.setDefaultSuffix("hex");
    if (!file.empty())
        dialog.selectFile(QString::fromStdString(file));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    file = dialog.selectedFiles().front().toStdString();
    return true;
}

} // namespace

bool TFormObdTest::ChooseImageFile(int kind) {
    if (kind < 0 || kind >= static_cast<int>(std::size(kImageChoices)))
        return false;
    const ImageChoice& choice = kImageChoices[kind];
    std::string& file = this->*choice.file;
    if (!ChooseHexFile(this, "OpenDialog2", choice.title, file))
        return false;
    WriteText(*IniFile, choice.key, file);
    return true;
}

bool TFormObdTest::ChooseStandFile() {
    if (!ChooseHexFile(this, "OpenDialog1", "Выбор файла обновления ПО стенда", UpdatePOFile))
        return false;
    WriteText(*IniFile, Keys::UpdatePO, UpdatePOFile);
    return true;
}

void TFormObdTest::FirmwareCommand(bool guarded, int kind, int32_t task) {
    if (guarded && !CheckPassword())
        return;
    if (!ChooseImageFile(kind))
        return;
    if (TASK_LIST* t = Tasks())
        t->QueueFirmwareTask(task, this->*kImageChoices[kind].file);
    // What the stand stores after the write.
    if (task == taskWriteTestFirmware || task == taskWriteMainFirmware || task == taskWriteBootloader)
        AskStoredImages();
}

void TFormObdTest::mWriteTestPOClick() {
    FirmwareCommand(true, 0, taskWriteTestFirmware);
}

void TFormObdTest::mCompareTestPOClick() {
    FirmwareCommand(false, 0, taskCompareTestFirmware);
}

void TFormObdTest::mWriteMainPOClick() {
    FirmwareCommand(true, 1, taskWriteMainFirmware);
}

void TFormObdTest::mCompareMainPOClick() {
    FirmwareCommand(false, 1, taskCompareMainFirmware);
}

void TFormObdTest::mWriteAuxPOClick() {
    FirmwareCommand(true, 2, taskWriteBootloader);
}

void TFormObdTest::mCompareAuxPOClick() {
    FirmwareCommand(false, 2, taskCompareBootloader);
}

void TFormObdTest::mUpdatePOClick() {
    if (!CheckPassword())
        return;
    QueueStandFirmware(true);
}

// The image is loaded here, on the window's thread, and travels inside its
// task; the worker writes it (and, with apply, takes it into use).
void TFormObdTest::QueueStandFirmware(bool apply) {
    if (!ChooseStandFile())
        return;
    std::vector<uint8_t> image(kStandImageCapacity);
    int32_t length = static_cast<int32_t>(image.size());
    std::string message;
    if (!LoadStandImage(UpdatePOFile, image.data(), length, message,
                        [this](const std::string& line) { DebugLine(line); })) {
        kelvo::ShowError(this, message, "Ошибка");
        return;
    }
    image.resize(static_cast<size_t>(length));
    const unsigned checksum = image[0] | image[1] << 8;
    const unsigned lastAdr = image[2] | image[3] << 8;
    AddDumpLine("Файл: LastAdr=" + HexDigits(lastAdr, 4) + " cs2=" + HexDigits(checksum, 4));
    if (TASK_LIST* t = Tasks())
        t->QueueStandUpdate(apply, image);
}

void TFormObdTest::mPic33ConfigClick() {
    if (!CheckPassword())
        return;
    QueueTask(taskReadConfig);
}

// The worker waits in this call while the editor is open, so nothing else
// reaches the stand until the operator has decided.
void TFormObdTest::EditConfig(std::span<const uint8_t, 64> config) {
    TFormP33Cfg editor(this, config.first<kConfigRecordsSize>());
    if (editor.exec() != QDialog::Accepted)
        return;
    const TFormP33Cfg::Records records = editor.RecordBytes();
    if (TASK_LIST* t = Tasks())
        t->QueueWriteEeprom(kConfigRecordsAddress, records.data(), kConfigRecordsSize);
}

void TFormObdTest::mLessonsClick() {
    OpenWithDesktop(this, ProgramDir() + "Video");
}

} // namespace kelvo
