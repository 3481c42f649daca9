// The board's IMEI, the kit number and the test counters.
#include "settings/NumberText.h"
#include "settings/Settings.h"
#include "ui/Dialogs.h"
#include "ui/TFormObdTest.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSplitter>

#include <cstdio>

namespace kelvo {

// Stored under Keys::IMEI. Unlike SetNComp, this does not call Save.
void TFormObdTest::SetImei(const std::string& imei) {
    WriteText(*IniFile, Keys::IMEI, imei);
    LabelIMEI->setText(QString::fromStdString("IMEI: " + imei));
}

// Reading also refreshes the label, so it shows what is stored.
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
    // The number is padded to six digits: 42 gives "000042". Sixteen bytes hold any int32 with its
    // sign.
    std::snprintf(text, sizeof text, "%06d", GetNComp());
    return text;
}

// The kit number survives a crash: it is saved at once.
void TFormObdTest::SetNComp(int32_t n) {
    WriteInt(*IniFile, Keys::NComp, n);
    LabelNK->setText(QString::fromStdString("НК: " + NCompText()));
    IniFile->Save();
}

// Order: message list, history log, stored value and label, then the optional print.
void TFormObdTest::ShowImei(const std::string& imei) {
    AddMessage("IMEI: " + imei);
    if (HistoryLog)
        HistoryLog->Write("IMEI: " + imei);
    SetImei(imei);
    PrintAfterImei();
}

// Printing does not disarm PrintPending; a new test or a fault does.
void TFormObdTest::PrintAfterImei() {
    // Nothing happens unless auto-print is on and PrintPending is set.
    if (!ReadBool(*IniFile, Keys::AutoPrint) || !PrintPending)
        return;
    // The print command joins here together with the label window.
}

// The stored IMEI is offered for editing. Cancelling at any prompt leaves it unchanged.
void TFormObdTest::LabelIMEIClick() {
    std::string text = GetImei();
    if (!InputText(this, "IMEI", "Введите значение IMEI (15 цифр)", text))
        return;
    // Only the length is checked: some modems report letters.
    while (QString::fromStdString(text).size() != 15)
        if (!InputText(this, "IMEI", "Введите 15 цифр !", text))
            return;
    // Reached only once the text has exactly 15 QString characters (UTF-16 units, not bytes).
    SetImei(text);
}

void TFormObdTest::LabelNKClick() {
    std::string text = std::to_string(GetNComp());
    if (!InputText(this, "Номер комплекта", "Введите номер комплекта", text))
        return;
    // The typed text is converted by StrToIntDef0, and the result is stored and saved at once.
    SetNComp(StrToIntDef0(text));
}

void TFormObdTest::CheckBoxAutoClick() {
    // Written to the settings when the box is clicked. No Save is called here.
    WriteBool(*IniFile, Keys::AutoPrint, CheckBoxAuto->isChecked());
}

void TFormObdTest::pmInfoClick() {
    // Reads the four totals from Counters at the moment the menu item is chosen.
    kelvo::ShowInfo(this,
                    "Выполнено тестов всего: " + std::to_string(Counters.testCount) +
                        "\nКоличество успешных тестов: " + std::to_string(Counters.testOkCount) +
                        "\nПрограммирований тестовым ПО: " + std::to_string(Counters.testProgCount) +
                        "\nПрограммирований основным ПО: " + std::to_string(Counters.mainProgCount),
                    "Информация");
}

bool TFormObdTest::eventFilter(QObject* watched, QEvent* e) {
    // Queued, so ApplyPanelSizes runs after the splitter has finished handling its resize.
    if (e->type() == QEvent::Resize && (watched == Splitter1 || watched == Splitter2))
        QMetaObject::invokeMethod(this, &TFormObdTest::ApplyPanelSizes, Qt::QueuedConnection);
    // A left-button release on either label counts as its click and is consumed. Other events pass
    // on below.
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
