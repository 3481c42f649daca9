// The board's IMEI, the kit number and the test counters.
#include "settings/NumberText.h"
#include "settings/Settings.h"
#include "settings/SystemErrorText.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/labels/PrintLabels.h"
#include "ui/main/BoardImei.h"
#include "ui/main/TFormObdTest.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>

#include <cstdio>

namespace kelvo {
namespace {

// The largest kit number is followed by the smallest, as a 32-bit counter
// does, instead of overflowing.
int32_t NextKitNumber(int32_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(n) + 1u);
}

} // namespace

void TFormObdTest::SetImei(const std::string& imei) {
    WriteText(*IniFile, Keys::IMEI, imei);
    LabelIMEI->setText(QString::fromStdString("IMEI: " + imei));
    PublishImei(imei);
}

std::string TFormObdTest::GetImei() {
    const std::string imei = ReadText(*IniFile, Keys::IMEI);
    LabelIMEI->setText(QString::fromStdString("IMEI: " + imei));
    return imei;
}

int32_t TFormObdTest::GetNComp() {
    return ReadInt(*IniFile, Keys::NComp);
}

std::string TFormObdTest::NCompText() {
    char text[16];
    std::snprintf(text, sizeof text, "%06d", GetNComp());
    return text;
}

// The kit number survives a crash: it is saved at once. A number that could
// not be saved is said in red: after a restart it would be given again.
bool TFormObdTest::SetNComp(int32_t n) {
    WriteInt(*IniFile, Keys::NComp, n);
    LabelNK->setText(QString::fromStdString("НК: " + NCompText()));
    PublishKit(n);
    if (SaveSettings())
        return true;
    AddWarning("Номер комплекта " + NCompText() +
               " не сохранён: " + SettingsSaveFailureText(IniFile->SaveError()));
    return false;
}

// Anything but 15 digits from the board is said, in one printable line, and
// goes no further: no label, no settings, no record.
void TFormObdTest::ShowImei(const std::string& imei) {
    if (!IsBoardImei(imei)) {
        const std::string text = "Ошибка: плата передала IMEI не из 15 цифр: \"" + PrintableImei(imei) + "\"";
        AddWarning(text);
        WriteHistory(text);
        return;
    }
    AddMessage("IMEI: " + imei);
    if (HistoryLog)
        HistoryLog->Write("IMEI: " + imei);
    SetImei(imei);
    RecordImei(imei);
    PrintAfterImei();
}

// Printing does not disarm PrintPending; a new test or a fault does.
void TFormObdTest::PrintAfterImei() {
    if (!ReadBool(*IniFile, Keys::AutoPrint) || !PrintPending)
        return;
    mPrintClick();
}

// A print runs a nested event loop while the labels go out. A second print
// started meanwhile (an IMEI taken in through another path) waits for the
// first: both would read the same kit number.
void TFormObdTest::mPrintClick() {
    if (printing_) {
        queuedPrints_.push_back(GetImei());
        return;
    }
    PrintKit(GetImei());
    while (!queuedPrints_.empty() && !closed_) {
        const std::string imei = queuedPrints_.front();
        queuedPrints_.pop_front();
        PrintKit(imei);
    }
}

// The kit number advances with every print command, also when the print
// list is empty or a label failed: it numbers commands, not labels. The next
// number is on disk before this one is printed, so no restart, crash or kill
// can give this one again; a number that cannot be saved prints nothing.
void TFormObdTest::PrintKit(const std::string& imei) {
    const int32_t n = GetNComp();
    const std::string kitNumber = NCompText();
    if (!ReserveKitNumber(n)) {
        const std::string text = "Этикетки не напечатаны: номер комплекта " + kitNumber +
                                 " не удалось сохранить: " + SettingsSaveFailureText(IniFile->SaveError()) +
                                 " Печать остановлена, пока номер не удастся сохранить.";
        AddWarning(text);
        WriteHistory(text);
        RecordLabels(imei, std::string(), LabelPrintSummary{0, 0, {}, {text}});
        return;
    }
    PrintScope scope(*this);
    if (HistoryLog)
        HistoryLog->Write("Печать этикеток IMEI: " + imei + " НК: " + kitNumber);
    RecordLabels(imei, kitNumber, PrintLabelList(imei, kitNumber));
}

bool TFormObdTest::ReserveKitNumber(int32_t n) {
    WriteInt(*IniFile, Keys::NComp, NextKitNumber(n));
    if (!SaveSettings()) {
        WriteInt(*IniFile, Keys::NComp, n);
        return false;
    }
    LabelNK->setText(QString::fromStdString("НК: " + NCompText()));
    PublishKit(NextKitNumber(n));
    return true;
}

std::string TFormObdTest::SettingsSaveFailureText(int error) const {
    std::string reason = SystemErrorText(error);
    if (error != 0 && error == IniFile->LoadError())
        reason = "файл не удалось прочитать при запуске (" + reason + ")";
    return "файл " + IniFile->FileName() + ": " + reason + ".";
}

TFormObdTest::PrintScope::PrintScope(TFormObdTest& window) : window_(window) {
    window_.printing_ = true;
    window_.ButtonPrint->setEnabled(false);
    window_.mPrint->setEnabled(false);
    window_.mBarCode->setEnabled(false);
}

// The worker's calls that came during the print run now.
TFormObdTest::PrintScope::~PrintScope() {
    window_.printing_ = false;
    window_.ButtonPrint->setEnabled(true);
    window_.mPrint->setEnabled(true);
    window_.mBarCode->setEnabled(true);
    if (window_.drainDeferred_) {
        window_.drainDeferred_ = false;
        window_.WakeForWorkerCalls();
    }
}

// Typed values are printed as they are and stored nowhere.
void TFormObdTest::mBarCodeClick() {
    std::string imei = GetImei();
    if (!InputText(this, "Штрих-код", "Введите данные штрих-кода (значение IMEI)", imei))
        return;
    std::string kitNumber = NCompText();
    if (!InputText(this, "Номер комплекта", "Введите номер комплекта", kitNumber) || printing_)
        return;
    PrintScope scope(*this);
    PrintLabelList(imei, kitNumber);
}

// A label that did not print must not pass unnoticed: the kit would leave
// the stand without it. The message list says so, marked to stand out, without
// stopping the stand; the history log keeps it with the print line it belongs
// to, and the kit's record its reason. Parts left
// out of a printed label (a picture that cannot be decoded) go to the debug list.
LabelPrintSummary TFormObdTest::PrintLabelList(const std::string& imei, const std::string& kitNumber) {
    LabelPrintSummary summary = PrintLabels(imei, kitNumber);
    for (const LabelOutcome& label : summary.labels) {
        for (const std::string& part : label.skipped)
            DebugLine(label.templateName + ": " + part);
        if (label.printed)
            continue;
        const std::string text = LabelNotPrintedText(label);
        AddWarning(text);
        WriteHistory(text);
    }
    return summary;
}

void TFormObdTest::LabelIMEIClick() {
    std::string text = GetImei();
    if (!InputText(this, "IMEI", "Введите значение IMEI (15 цифр)", text))
        return;
    // Only the length is checked: some modems report letters.
    while (QString::fromStdString(text).size() != 15)
        if (!InputText(this, "IMEI", "Введите 15 цифр !", text))
            return;
    SetImei(text);
}

void TFormObdTest::LabelNKClick() {
    std::string text = std::to_string(GetNComp());
    if (!InputText(this, "Номер комплекта", "Введите номер комплекта", text))
        return;
    SetNComp(StrToIntDef0(text));
}

void TFormObdTest::CheckBoxAutoClick() {
    WriteBool(*IniFile, Keys::AutoPrint, CheckBoxAuto->isChecked());
}

void TFormObdTest::pmInfoClick() {
    kelvo::ShowInfo(this,
                    "Выполнено тестов всего: " + std::to_string(Counters.testCount) +
                        "\nКоличество успешных тестов: " + std::to_string(Counters.testOkCount) +
                        "\nПрограммирований тестовым ПО: " + std::to_string(Counters.testProgCount) +
                        "\nПрограммирований основным ПО: " + std::to_string(Counters.mainProgCount),
                    "Информация");
}

bool TFormObdTest::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Resize && (watched == Splitter1 || watched == Splitter2))
        QMetaObject::invokeMethod(this, &TFormObdTest::ApplyPanelSizes, Qt::QueuedConnection);
    if (e->type() == QEvent::MouseButtonDblClick && watched == ImageTest) {
        ImageTestDblClick();
        return true;
    }
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (watched == LabelIMEI) {
            LabelIMEIClick();
            return true;
        }
        if (watched == LabelNK) {
            LabelNKClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

} // namespace kelvo
