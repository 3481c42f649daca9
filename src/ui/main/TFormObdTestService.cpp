// The service panel: three rows of small buttons above the debug list, each
// asking for its input and queueing one task for the worker.
#include "firmware/ConfigFields.h"
#include "firmware/HexDigits.h"
#include "settings/NumberText.h"
#include "settings/Settings.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/dialogs/TFormChan.h"
#include "ui/main/TFormObdTest.h"
#include "ui/service/TFormCfgByte.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QToolButton>

#include <algorithm>

namespace kelvo {

namespace {

// Builds the service panel's grid of tool buttons from a table of name, caption, tooltip and
// handler, and implements those handlers. A handler either queues a fixed task or queues one task
// built from the value the operator entered. Every queue call goes through Tasks(), so nothing is
// queued when it returns null. The page, EEPROM and dsPic handlers keep a proposal that fills the
// box on the next click, so repeated clicks step through memory. The ADC channel and the
// configuration byte's address and value are kept in the settings file between runs.
struct ServiceButton {
    const char* name;
    const char* caption;
    const char* tooltip;
    void (TFormObdTest::*click)();
};

// With 23 buttons and 8 per row, the grid has three rows, and the last holds seven.
constexpr int kButtonsPerRow = 8;

// Row by row, in the order the operator finds them.
const ServiceButton kServiceButtons[] = {
    {"ButtonPage", "PG", "Чтение страницы AT25", &TFormObdTest::ButtonPageClick},
    {"ButtonAT", "AT", "Прочитать информацию об AT25", &TFormObdTest::ButtonATClick},
    {"ButtonErase", "ER", "Стереть сектор AT25", &TFormObdTest::ButtonEraseClick},
    {"ButtonEprom", "EP", "Прочитать EPROM стенда", &TFormObdTest::ButtonEpromClick},
    {"ButtonOn200", "H1", "Включить частоту 200 Гц...", &TFormObdTest::ButtonOn200Click},
    {"ButtonOffU12", "U0", "Снять напряжение U12..", &TFormObdTest::ButtonOffU12Click},
    {"ButtonU75", "U7", "Напряжение U12=7.5 В", &TFormObdTest::ButtonU75Click},
    {"ButtonReadAdc", "AD", "Чтение канала АЦП", &TFormObdTest::ButtonReadAdcClick},

    {"ButtonRead", "RF", "Чтение FLASH стенда", &TFormObdTest::ButtonReadClick},
    {"ButtonReadCS", "CS", "Чтение CS половинок FLASH стенда", &TFormObdTest::ButtonReadCSClick},
    {"ButtonPO", "ПО", "Обновить ПО стенда без перезапуска", &TFormObdTest::ButtonPOClick},
    {"ButtonUpdate", "RS", "Обновить ПО стенда (только перезапуск)", &TFormObdTest::ButtonUpdateClick},
    {"ButtonOff200", "H0", "Выключить частоту 200 Гц...", &TFormObdTest::ButtonOff200Click},
    {"ButtonOnU12", "U12", "Подать напряжение U12..", &TFormObdTest::ButtonOnU12Click},
    {"ButtonU8", "U8", "Напряжение U12=8.5 В", &TFormObdTest::ButtonU8Click},
    {"ButtonReadI", "i", "Измерить ток потребления", &TFormObdTest::ButtonReadIClick},

    {"ButtonID", "ID", "Прочитать ID Pic33", &TFormObdTest::ButtonIDClick},
    {"ButtonConfigP33", "C", "Чтение CONFIG  Pic33", &TFormObdTest::ButtonConfigP33Click},
    {"ButtonEraseP33", "E", "Стирание  Pic33", &TFormObdTest::ButtonEraseP33Click},
    {"ButtonWriteP33", "W", "Тестовая запись  Pic33", &TFormObdTest::ButtonWriteP33Click},
    {"ButtonReadFlashPic33", "R", "Чтение FLASH Pic33", &TFormObdTest::ButtonReadFlashPic33Click},
    {"ButtonCfgByte", "WC", "Запись байта конфигурации Pic33", &TFormObdTest::ButtonCfgByteClick},
    {"ButtonCSTestPO", "SM", "Получить CS тестового ПО", &TFormObdTest::ButtonCSTestPOClick},
};

// U12 supply level codes of the stand.
constexpr uint8_t kU12Off = 0;
constexpr uint8_t kU12At7V5 = 109;
constexpr uint8_t kU12At8V5 = 134;
constexpr uint8_t kU12On = 201;

// Pages run from 0 to 4095, as the prompt says.
constexpr int kLastPage = 4095;
constexpr int kEepromSize = 1024;
// EEPROM reads take 64 bytes at a time from the 1024.
constexpr int kEepromBlock = 64;
constexpr uint8_t kStandSParameter = 255;

} // namespace

void TFormObdTest::CreateServiceButtons() {
    auto* grid = new QGridLayout(PanelDbgTool);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);
    // Narrow enough for a narrow panel, wide enough for the longest caption.
    const QFontMetrics metrics(PanelDbgTool->font());
    int captionWidth = 0;
    for (const ServiceButton& b : kServiceButtons)
        captionWidth = std::max(captionWidth, metrics.horizontalAdvance(QString::fromUtf8(b.caption)));
    int index = 0;
    for (const ServiceButton& b : kServiceButtons) {
        auto* button = new QToolButton(PanelDbgTool);
        button->setObjectName(b.name);
        button->setText(b.caption);
        button->setToolTip(b.tooltip);
        // Clicking a button leaves keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        // The rows share the panel's width; a caption is never cut.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumWidth(captionWidth + 8);
        // Connects the table's member-function pointer directly as the slot.
        connect(button, &QToolButton::clicked, this, b.click);
        // Fills row by row: index 8 goes to row 1, column 0, and index 22 to row 2, column 6.
        grid->addWidget(button, index / kButtonsPerRow, index % kButtonsPerRow);
        ++index;
    }
    // Equal stretch keeps all columns the same width.
    for (int column = 0; column < kButtonsPerRow; ++column)
        grid->setColumnStretch(column, 1);
}

void TFormObdTest::ButtonPageClick() {
    // After page 4095 has been read the proposal becomes 4096, and it is brought back to 4095
    // here.
    pageProposal_ = std::clamp(pageProposal_, 0, kLastPage);
    std::string text = std::to_string(pageProposal_);
    if (!InputText(this, "Чтение AT25", "Введите номер страницы (0...4095)", text))
        return;
    // Out-of-range input is clamped: 5000 becomes 4095 and -3 becomes 0.
    const int page = std::clamp(StrToIntDef0(text), 0, kLastPage);
    if (TASK_LIST* t = Tasks())
        t->QueueReadPage(static_cast<uint16_t>(page));
    // The next click proposes the following page.
    pageProposal_ = page + 1;
}

void TFormObdTest::ButtonATClick() {
    QueueTask(taskAt25Info);
}

// The stand checks the sector number itself.
void TFormObdTest::ButtonEraseClick() {
    std::string text = "0";
    if (!InputText(this, "Стирание сектора", "Введите номер сектора (0...15)", text))
        return;
    const int sector = StrToIntDef0(text);
    if (TASK_LIST* t = Tasks())
        t->QueueEraseSector(static_cast<uint16_t>(sector));
}

void TFormObdTest::ButtonEpromClick() {
    // Out-of-range addresses fall back to 0 instead of being clamped: 1500 gives 0, and 1023 stays
    // 1023.
    const auto inEeprom = [](int address) { return address < 0 || address >= kEepromSize ? 0 : address; };
    eepromProposal_ = inEeprom(eepromProposal_);
    std::string text = std::to_string(eepromProposal_);
    if (!InputText(this, "Чтение EPROM", "Введите адрес (0...1023)", text))
        return;
    const int address = inEeprom(StrToIntDef0(text));
    if (TASK_LIST* t = Tasks())
        t->QueueReadEeprom(static_cast<uint16_t>(address), kEepromBlock);
    // Advances one block, so after reading 960 the proposal is 1024, which the next click turns
    // into 0; repeated reads wrap around the EEPROM.
    eepromProposal_ = address + kEepromBlock;
}

void TFormObdTest::ButtonOn200Click() {
    if (TASK_LIST* t = Tasks())
        t->Queue200Hz(true);
}

void TFormObdTest::ButtonOff200Click() {
    if (TASK_LIST* t = Tasks())
        t->Queue200Hz(false);
}

void TFormObdTest::ButtonOffU12Click() {
    if (TASK_LIST* t = Tasks())
        t->QueueU12(kU12Off);
}

void TFormObdTest::ButtonU75Click() {
    if (TASK_LIST* t = Tasks())
        t->QueueU12(kU12At7V5);
}

void TFormObdTest::ButtonU8Click() {
    if (TASK_LIST* t = Tasks())
        t->QueueU12(kU12At8V5);
}

void TFormObdTest::ButtonOnU12Click() {
    if (TASK_LIST* t = Tasks())
        t->QueueU12(kU12On);
}

void TFormObdTest::ButtonReadAdcClick() {
    TFormChan form(this);
    // The last channel from the settings fills the dialog, and the chosen one is stored only when
    // the dialog is accepted.
    form.SetChannel(ReadInt(*IniFile, Keys::Chan));
    if (form.exec() != QDialog::Accepted)
        return;
    const int channel = form.Channel();
    WriteInt(*IniFile, Keys::Chan, channel);
    if (TASK_LIST* t = Tasks())
        t->QueueReadAdc(static_cast<uint8_t>(channel));
}

void TFormObdTest::ButtonReadClick() {
    std::string text = "0";
    if (!InputText(this, "Чтение FLASH стенда", "Введите адрес (0...65535)", text))
        return;
    const int address = StrToIntDef0(text);
    if (TASK_LIST* t = Tasks())
        t->QueueReadFlash(static_cast<uint16_t>(address));
}

void TFormObdTest::ButtonReadCSClick() {
    QueueTask(taskFlashChecksums);
}

void TFormObdTest::ButtonPOClick() {
    QueueStandFirmware(false);
}

void TFormObdTest::ButtonUpdateClick() {
    QueueTask(taskApplyUpdate);
}

void TFormObdTest::ButtonReadIClick() {
    QueueTask(taskReadCurrents);
}

void TFormObdTest::ButtonIDClick() {
    QueueTask(taskDsPicId);
}

void TFormObdTest::ButtonConfigP33Click() {
    QueueTask(taskDsPicConfig);
}

void TFormObdTest::ButtonEraseP33Click() {
    QueueTask(taskEraseDsPic);
}

void TFormObdTest::ButtonWriteP33Click() {
    QueueTask(taskProgramDsPic);
}

// An accepted text becomes the next proposal even when it is empty; only a
// cancelled box keeps the old one.
void TFormObdTest::ButtonReadFlashPic33Click() {
    std::string text = dsPicProposal_;
    if (!InputText(this, "Чтение FLASH dsPic33", "Введите HEX адрес (0...FF0000)", text))
        return;
    dsPicProposal_ = text;
    if (text.empty())
        return;
    const uint32_t address = static_cast<uint32_t>(HexToInt(text));
    if (TASK_LIST* t = Tasks())
        t->QueueReadDsPic(address);
    // The next proposal starts 256 past the address just read.
    dsPicProposal_ = HexDigits(address + 256, 6);
}

void TFormObdTest::ButtonCfgByteClick() {
    TFormCfgByte form(this);
    form.SetAddress(ReadInt(*IniFile, Keys::CfgAdr));
    form.SetValue(ReadInt(*IniFile, Keys::CfgVal));
    if (form.exec() != QDialog::Accepted)
        return;
    const int address = form.Address();
    const int value = form.Value();
    // The address is checked only after the dialog closes, and a rejected address is not stored,
    // so the dialog shows the previous one next time.
    if (!IsConfigByteAddress(address)) {
        kelvo::ShowError(this, "Недопустимый адрес байта конфигурации...", "Ошибка");
        return;
    }
    if (TASK_LIST* t = Tasks())
        t->QueueConfigByte(address, static_cast<uint8_t>(value));
    // Stored after a valid address even when no worker took the task.
    WriteInt(*IniFile, Keys::CfgAdr, address);
    WriteInt(*IniFile, Keys::CfgVal, value);
}

void TFormObdTest::ButtonCSTestPOClick() {
    QueueTask(taskTestImageCs);
}

void TFormObdTest::ImageTestDblClick() {
    if (TASK_LIST* t = Tasks())
        t->QueueS(kStandSParameter);
}

} // namespace kelvo
