// Menu and list commands, and the answers of the service commands.
#include "settings/NumberText.h"
#include "settings/Settings.h"
#include "ui/Clipboard.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/dialogs/TFormAbout.h"
#include "ui/dialogs/TFormPass.h"
#include "ui/main/TFormObdTest.h"

#include <QAction>
#include <QDialog>
#include <QListWidget>

#include <cstdio>

namespace kelvo {

namespace {

// Turns the main window's menu and list commands into actions, and shows the answers that come
// back from the service commands. The list commands clear the message or debug list, or copy it or
// its selected line to the clipboard. The stand menu entries queue fixed UART texts for the
// worker. Answers arrive as hex dumps, page dumps, flash checksums and update results: the local
// helpers split dumps into 16-byte lines for the debug list, and the others go to the message list
// or a dialog. CheckPassword is the shared gate that settings commands call first.
std::string Hex(unsigned value, int digits) {
    char text[16];
    // The width comes from digits, zero-padded and uppercase: Hex(0xA, 4) gives "000A", and a
    // wider value prints in full, so Hex(0x12345, 4) gives "12345".
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Address + ": " + 16 bytes in hexadecimal, each followed by a blank.
std::vector<std::string> DumpLines(unsigned address, const uint8_t* data, size_t size, unsigned mask) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t offset = 0; offset < size; ++offset) {
        // A new line starts at every 16th byte, after the finished one is stored. For example, 64
        // bytes at 0x0100 give lines starting "0100: ", "0110: ", "0120: " and "0130: ".
        if (offset % 16 == 0) {
            if (!line.empty())
                lines.push_back(line);
            // The mask wraps the printed address: with 0xFFFF, 0xFFF0 plus 0x10 prints "0000";
            // with 0xFFFFFFFF, 0x10000 prints "10000".
            line = Hex((address + static_cast<unsigned>(offset)) & mask, 4) + ": ";
        }
        line += Hex(data[offset], 2) + " ";
    }
    // Stores the last line, which may be short; a size of 0 gives no lines at all.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

} // namespace

bool TFormObdTest::CheckPassword() {
    // When no password is stored in the settings, no prompt is shown.
    if (PasswordOk || ReadText(*IniFile, Keys::Password).empty())
        return true;
    if (FormPass->exec() != QDialog::Accepted)
        return false;
    // Later commands skip the dialog for as long as the window lives.
    PasswordOk = true;
    return true;
}

void TFormObdTest::pmLbClearClick() {
    ListBoxMsg->clear();
}

void TFormObdTest::pmDbgClearClick() {
    ListBoxDbg->clear();
}

void TFormObdTest::CopyList(QListWidget* list) {
    std::string text;
    for (int i = 0; i < list->count(); ++i)
        text += list->item(i)->text().toStdString() + "\r\n";
    CopyTextToClipboard(text);
}

void TFormObdTest::CopyListLine(QListWidget* list) {
    const QListWidgetItem* item = list->currentItem();
    // A current item can remain after its selection is cleared, so only a selected current row is
    // copied.
    if (item == nullptr || !item->isSelected())
        return;
    CopyTextToClipboard(item->text().toStdString());
}

void TFormObdTest::pmLbCopyClick() {
    CopyList(ListBoxMsg);
}

void TFormObdTest::pmDbgCopyClick() {
    CopyList(ListBoxDbg);
}

void TFormObdTest::pmCopyMsgStrClick() {
    CopyListLine(ListBoxMsg);
}

void TFormObdTest::pmCopyStrClick() {
    CopyListLine(ListBoxDbg);
}

void TFormObdTest::pmFontClick() {
    std::string text = std::to_string(ListBoxMsg->font().pointSize());
    if (!InputText(this, "Шрифт", "Введите размер шрифта (8...20)", text))
        return;
    const int size = CorrectFontSize(StrToIntDef0(text));
    SetFontSize(size);
    // Stored only after SetFontSize has applied it; a cancelled box changes nothing.
    WriteInt(*IniFile, Keys::FontSize, size);
}

void TFormObdTest::QueueUartCommand(const char* text) {
    // Without a worker the command is dropped without notice.
    if (worker_)
        worker_->tasks.QueueUartText(text);
}

void TFormObdTest::mSetFlagClick() {
    QueueUartCommand("at$rprd;");
}

void TFormObdTest::mResetClick() {
    QueueUartCommand("at$unrst;");
}

void TFormObdTest::mIgnoreBatClick() {
    QueueUartCommand("at$sprd;");
}

void TFormObdTest::mDbgPanelClick() {
    ShowDbgPanel(mDbgPanel->isChecked());
}

void TFormObdTest::mGraphPanelClick() {
    ShowGraphPanel(mGraphPanel->isChecked());
}

void TFormObdTest::mAboutClick() {
    TFormAbout about(this);
    about.exec();
}

void TFormObdTest::mExitClick() {
    close();
}

// Dump lines go to the debug list even while it is hidden, and leave its
// selection where it is.
void TFormObdTest::AddDumpLine(const std::string& line) {
    ListBoxDbg->addItem(QString::fromStdString(line));
}

void TFormObdTest::ShowHexDump(uint16_t address, std::span<const uint8_t, 64> data) {
    // A 64-byte block gives four lines, and addresses wrap at 0x10000.
    for (const std::string& line : DumpLines(address, data.data(), data.size(), 0xFFFF))
        AddDumpLine(line);
}

void TFormObdTest::ShowPage(uint16_t page, std::span<const uint8_t, 256> data) {
    // The page's byte address is page * 256, so page 0x0012 prints lines from "1200: " and page
    // 4095 prints lines from "FFF00: ".
    AddDumpLine("Page: 0x" + Hex(page, 4));
    for (const std::string& line : DumpLines(page * 256u, data.data(), data.size(), 0xFFFFFFFF))
        AddDumpLine(line);
}

void TFormObdTest::ShowFlashCs(char half, uint16_t lastAddress, uint16_t checksum) {
    // A digit character shows as its number and any other character as its code: '1' gives FLASH1,
    // 'A' gives FLASH65.
    const int number = half >= '0' && half <= '9' ? half - '0' : half;
    AddDumpLine("FLASH" + std::to_string(number) + "  LastAdt=" + Hex(lastAddress, 4) +
                "  cs2=" + Hex(checksum, 4));
}

void TFormObdTest::ShowWriteDone() {
    AddMessage("Выполнена команда записи");
}

void TFormObdTest::ShowUpdateResult(const std::string& text) {
    // An empty text means the update succeeded.
    if (text.empty())
        kelvo::ShowInfo(this, "Обновление ПО стенда выполнено успешно...", "Внимание");
    else
        kelvo::ShowError(this, text, "Ошибка");
}

} // namespace kelvo
