// The board's IMEI, the kit number and the test counters.
#include "settings/NumberText.h"
#include "settings/Settings.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/main/TFormObdTest.h"
#include "ui/labels/PrintLabels.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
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

// The kit number survives a crash: it is saved at once.
void TFormObdTest::SetNComp(int32_t n) {
    WriteInt(*IniFile, Keys::NComp, n);
    LabelNK->setText(QString::fromStdString("НК: " + NCompText()));
    IniFile->Save();
    PublishKit(n);
}

void TFormObdTest::ShowImei(const std::string& imei) {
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

// The kit number advances with every print command, also when the print
// list is empty or a label failed: it numbers commands, not labels.
void TFormObdTest::mPrintClick() {
    const std::string imei = GetImei();
    const int32_t n = GetNComp();
    const std::string kitNumber = NCompText();
    if (HistoryLog)
        HistoryLog->Write("Печать этикеток IMEI: " + imei + " НК: " + kitNumber);
    RecordLabels(imei, kitNumber, PrintLabelList(imei, kitNumber));
    SetNComp(NextKitNumber(n));
}

// Typed values are printed as they are and stored nowhere.
void TFormObdTest::mBarCodeClick() {
    std::string imei = GetImei();
    if (!InputText(this, "Штрих-код", "Введите данные штрих-кода (значение IMEI)", imei))
        return;
    std::string kitNumber = NCompText();
    if (!InputText(this, "Номер комплекта", "Введите номер комплекта", kitNumber))
        return;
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
