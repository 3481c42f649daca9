// This copy's row of the factory's stand_status: the window keeps the newest
// status of its stand and hands every change to the writer's thread, which
// never holds the window.
#include "records/HostName.h"
#include "records/StandStatusWriter.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "ui/main/TFormObdTest.h"
#include "ui/records/WindowRecords.h"
#include "worker/StandVocabulary.h"

namespace kelvo {

namespace {

// The stand's parameter block holds the stored images' records, read in halves.
constexpr uint16_t kParameterHalf = 64;

// The IMEI a starting test shows until its board's is read.
bool NoBoardImei(const std::string& imei) {
    return imei.find_first_not_of('0') == std::string::npos;
}

} // namespace

// url empty: no row is kept. The stand's last known status stays when the
// server changes.
void TFormObdTest::OpenStandStatus(const std::string& url) {
    StatusWriter.reset();
    if (url.empty())
        return;
    standStatus_.host = ThisHostName();
    standStatus_.copy = InstanceNumber();
    standStatus_.kelvoVersion = KELVO_VERSION;
    const std::string imei = ReadText(*IniFile, Keys::IMEI);
    if (!NoBoardImei(imei))
        standStatus_.imei = imei;
    standStatus_.kit = GetNComp();
    // The stored images are read again once the stand answers.
    standStatus_.linkOk = false;
    StatusWriter = std::make_unique<StandStatusWriter>(url, Records ? Records->DbPath() : std::string());
    StatusWriter->Publish(standStatus_);
}

void TFormObdTest::PublishStatus() {
    if (StatusWriter)
        StatusWriter->Publish(standStatus_);
}

void TFormObdTest::PublishPoll(const StatusFields* f) {
    if (!StatusWriter)
        return;
    const bool cameBack = f != nullptr && !standStatus_.linkOk;
    standStatus_.linkOk = f != nullptr;
    if (f != nullptr) {
        standStatus_.stand = f->standNumber;
        standStatus_.standVersion = VersionText(*f);
        standStatus_.state = f->state;
        standStatus_.stateText = StateText(f->state);
        standStatus_.stage = f->stage;
        standStatus_.stageText = StageText(f->stage);
        standStatus_.currentMa = f->current;
        standStatus_.current0Ma = f->current0;
    }
    PublishStatus();
    // The stand may have been changed or reloaded while it was away.
    if (cameBack)
        AskStoredImages();
}

void TFormObdTest::PublishImei(const std::string& imei) {
    if (NoBoardImei(imei))
        return;
    standStatus_.imei = imei;
    PublishStatus();
}

void TFormObdTest::PublishKit(int32_t kit) {
    standStatus_.kit = kit;
    PublishStatus();
}

void TFormObdTest::PublishStoredImages(uint16_t address, std::span<const uint8_t> data) {
    if (StatusWriter && ReadStoredImages(address, data, standStatus_.firmware))
        PublishStatus();
}

void TFormObdTest::AskStoredImages() {
    if (!StatusWriter)
        return;
    if (TASK_LIST* t = Tasks()) {
        t->QueueReadEeprom(0, kParameterHalf);
        t->QueueReadEeprom(kParameterHalf, kParameterHalf);
    }
}

} // namespace kelvo
