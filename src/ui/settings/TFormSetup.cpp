/*
 * Runs the settings window. The constructor builds the controls, then fills them from the settings
 * file and the owner window's fields, while filling_ holds back handlers that would otherwise
 * write or apply the values being loaded. Link settings go back through ApplyLinkSettings on every
 * focus-out, tab change, port change and close, and any change saves through the owner and
 * restarts its worker. The stand's first 128 EEPROM bytes arrive as two 64-byte halves in block_,
 * which feed the parameter controls and the stored-firmware labels. On close, SendStandParams
 * queues a write of bytes 1..6 only when a control differs from what the stand sent.
 */
#include "ui/settings/TFormSetup.h"

#include "firmware/HexDigits.h"
#include "link/ListSerialPorts.h"
#include "settings/Cp1251.h"
#include "settings/DataFolder.h"
#include "settings/NumberText.h"
#include "settings/Settings.h"
#include "ui/DesktopOpen.h"
#include "ui/Skins.h"
#include "ui/labels/WindowGeometry.h"
#include "ui/main/TFormObdTest.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>

namespace kelvo {

namespace {

// Offsets of the two halves of block_. ShowEepromBlock accepts only these offsets, and only blocks
// of exactly kHalfSize bytes.
constexpr int kFirstHalf = 0;
constexpr int kSecondHalf = 64;
constexpr int kHalfSize = 64;

// Stand parameter bytes 1..6 and where the stored-firmware records start.
constexpr size_t kStandNumber = 1;
constexpr size_t kFlags = 2;
constexpr size_t kCompare = 3;
constexpr size_t kMaxCurrent = 4;
constexpr size_t kQuiescent = 6;
// Bits of the flags byte, one for each check box in the ПРОГРАММА group. SendStandParams changes
// only these three bits and keeps the stand's other bits.
constexpr uint8_t kFlagTest = 0x01;
constexpr uint8_t kFlagProgTest = 0x02;
constexpr uint8_t kFlagProgMain = 0x04;
// The last index of ComboBoxCompare, which lists four modes.
constexpr int kLastCompareMode = 3;

// Byte offsets in block_ of one stored image's records: a length-and-checksum record of two 16-bit
// words, and a name record.
struct StoredImageRecords {
    size_t lengthRecord;
    size_t nameRecord;
};
// Test firmware, main firmware, bootloader.
constexpr StoredImageRecords kStoredImages[] = {{8, 32}, {12, 64}, {16, 96}};
// With this limit the bootloader's name record at 96 ends by byte 127, which is still inside
// block_.
constexpr size_t kNameLength = 31;

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

std::string Text(const QString& text) {
    return text.toStdString();
}

// Reads a little-endian word: the bytes 0x34, 0x12 give 0x1234.
unsigned Le16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// The stand number as the stand counts it: an unset byte means stand 1.
int StandNumber(uint8_t byte) {
    return byte == 0 || byte == 255 ? 1 : byte;
}

// A byte past the last mode shows as the last mode, so a byte of 9 selects index 3.
int CompareMode(uint8_t byte) {
    return std::min<int>(byte, kLastCompareMode);
}

// A file name record: up to 31 characters, ended by a 0 byte; an erased
// record (first byte 0xFF) holds no name.
std::string RecordName(const uint8_t* record) {
    if (record[0] == 0xFF)
        return "-";
    size_t n = 0;
    while (n < kNameLength && record[n] != 0)
        ++n;
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(record), n));
}

// Keeps the typed number within 0..top, so it fits the byte or word it is written into.
int Field(const QLineEdit* edit, int top) {
    return std::clamp(StrToIntDef0(Text(edit->text())), 0, top);
}

} // namespace

// Defaults to the host's own IPv4 addresses.
Ipv4Source TFormSetup::InterfaceSource = HostIpv4Addresses;

// Passing no parent together with Qt::Window makes this a top-level window. FormCreate runs after
// adjustSize, so RestoreWindowPos acts on a window that is already laid out.
TFormSetup::TFormSetup(TFormObdTest* owner) : QDialog(nullptr, Qt::Window), owner_(owner) {
    setObjectName("FormSetup");
    setWindowTitle("Настройки программы");
    CreateControls();
    adjustSize();
    FormCreate();
}

TFormSetup::~TFormSetup() = default;

void TFormSetup::FormCreate() {
    // Handlers connected in CreateControls, such as SkinSelectorChange, check this flag and ignore
    // the values set while the controls are filled.
    filling_ = true;
    RestoreWindowPos(this, Sections::FormSetup);
    FillInterfaces();
    // This index is set before the tab signal is connected below. Opening the window therefore
    // does not fill the label page; that happens only when its tab is shown.
    PageControl1->setCurrentIndex(0);
    FillSerialPorts();
    EditTcpAdr->setText(Text(ReadText(*IniFile, Keys::TcpAdr)));
    EditTcpPort->setText(QString::number(ReadInt(*IniFile, Keys::TcpPort)));
    PageControl2->setCurrentWidget(ReadBool(*IniFile, Keys::UseTcp) ? TabSheet2Tcp : TabSheet2Com);
    CheckBoxDebug->setChecked(ReadBoolOr(*IniFile, Keys::Debug, owner_->Debug));
    UpDownTimeOut->setValue(ReadInt(*IniFile, Keys::TimeOut));
    EditPassword->setText(Text(ReadText(*IniFile, Keys::Password)));
    EditPointCount->setText(QString::number(owner_->PointCount));
    CheckBoxUseLog->setChecked(owner_->Log);
    FillPrinters();
    CheckBoxAutoPrint->setChecked(ReadBool(*IniFile, Keys::AutoPrint));
    EditNComp->setText(QString::number(ReadInt(*IniFile, Keys::NComp)));
    FillSkins();
    filling_ = false;

    // These are connected only after filling, so the tab and port chosen above do not trigger
    // ApplyLinkSettings.
    connect(PageControl2, &QTabWidget::currentChanged, this, &TFormSetup::ApplyLinkSettings);
    connect(ListBoxCom, &QListWidget::currentRowChanged, this, &TFormSetup::ApplyLinkSettings);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (PageControl1->currentWidget() == TabSheetLabel)
            FillLabelPage();
        // Printing raises the kit number while the window is open.
        if (PageControl1->currentWidget() == TabSheetCompl)
            EditNComp->setText(QString::number(ReadInt(*IniFile, Keys::NComp)));
    });
}

void TFormSetup::FillInterfaces() {
    const std::string current = owner_->LocalNetInterface;
    LocalNetInterfaceCB->clear();
    // Holds the index of the first entry equal to the stored address, or -1 when no entry matches.
    int selected = -1;
    for (const std::string& address : LocalNetInterfaceList(InterfaceSource)) {
        if (address == current && selected < 0)
            selected = LocalNetInterfaceCB->count();
        LocalNetInterfaceCB->addItem(Text(address));
    }
    // A stored address that no interface has any more still shows.
    LocalNetInterfaceCB->setCurrentIndex(selected);
    // The editable combo shows the stored text even when no entry is selected.
    LocalNetInterfaceCB->setEditText(Text(current));
}

void TFormSetup::FillSerialPorts() {
    std::vector<SerialPortEntry> ports;
    ListSerialPorts(ports, DataDir());
    const int stored = ReadInt(*IniFile, Keys::ComPort);
    ListBoxCom->clear();
    for (const SerialPortEntry& port : ports) {
        ListBoxCom->addItem(Text(port.name + "  " + port.device));
        // Only the first port whose number matches the stored one is selected.
        if (ListBoxCom->currentRow() < 0 && port.number == stored)
            ListBoxCom->setCurrentRow(ListBoxCom->count() - 1);
    }
}

void TFormSetup::FillSkins() {
    SkinSelector->clear();
    for (const std::string& name : SkinNames(owner_->SkinDir())) {
        SkinSelector->addItem(Text(name));
        if (name == owner_->SkinName())
            SkinSelector->setCurrentRow(SkinSelector->count() - 1);
    }
}

void TFormSetup::SkinSelectorChange() {
    // currentItem is null while the list is being cleared.
    if (filling_ || SkinSelector->currentItem() == nullptr)
        return;
    owner_->SetSkin(Text(SkinSelector->currentItem()->text()));
}

bool TFormSetup::eventFilter(QObject* watched, QEvent* e) {
    // The filter is installed on the link and password controls. The event still goes on to the
    // control afterwards.
    if (e->type() == QEvent::FocusOut)
        ApplyLinkSettings();
    return QDialog::eventFilter(watched, e);
}

void TFormSetup::ApplyLinkSettings() {
    // applying_ stops re-entry while the method runs, closed_ stops it after FormClose, and a null
    // IniFile leaves nothing to write to.
    if (filling_ || applying_ || closed_ || !IniFile)
        return;
    applying_ = true;
    bool changed = false;

    std::string address = Text(LocalNetInterfaceCB->currentText());
    // An empty box is stored as 0.0.0.0.
    if (address.empty())
        address = "0.0.0.0";
    if (address != owner_->LocalNetInterface) {
        owner_->LocalNetInterface = address;
        WriteText(*IniFile, Keys::LocalNetInterface, address);
        changed = true;
    }
    // With no port selected (none listed, or the stored one is gone) the
    // stored number stays: an unplugged adapter must not lose its setting.
    if (const QListWidgetItem* item = ListBoxCom->currentItem(); item != nullptr && item->isSelected()) {
        // The port number is read from the line's text after its first three characters. It is
        // compared with the stored number, so reselecting the same port does not count as a
        // change.
        const int port = StrToIntDef0(Text(item->text()).substr(3));
        if (port != ReadInt(*IniFile, Keys::ComPort)) {
            WriteInt(*IniFile, Keys::ComPort, port);
            changed = true;
        }
    }
    const std::string host = Text(EditTcpAdr->text());
    if (host != ReadText(*IniFile, Keys::TcpAdr)) {
        WriteText(*IniFile, Keys::TcpAdr, host);
        changed = true;
    }
    const int port = StrToIntDef0(Text(EditTcpPort->text()));
    if (port != ReadInt(*IniFile, Keys::TcpPort)) {
        WriteInt(*IniFile, Keys::TcpPort, port);
        changed = true;
    }
    // The open tab of PageControl2 decides the link type.
    const bool useTcp = PageControl2->currentWidget() == TabSheet2Tcp;
    if (useTcp != ReadBool(*IniFile, Keys::UseTcp)) {
        WriteBool(*IniFile, Keys::UseTcp, useTcp);
        changed = true;
    }
    // Text typed out of range is corrected only as the field is left, after
    // this runs: take it as the field will show it.
    UpDownTimeOut->interpretText();
    if (UpDownTimeOut->value() != ReadInt(*IniFile, Keys::TimeOut)) {
        WriteInt(*IniFile, Keys::TimeOut, UpDownTimeOut->value());
        changed = true;
    }
    if (CheckBoxDebug->isChecked() != owner_->Debug) {
        owner_->Debug = CheckBoxDebug->isChecked();
        WriteBool(*IniFile, Keys::Debug, owner_->Debug);
        changed = true;
    }
    const std::string password = Text(EditPassword->text());
    // The password is written without setting changed. A new password alone therefore neither
    // saves through the owner nor restarts the worker.
    if (password != ReadText(*IniFile, Keys::Password))
        WriteText(*IniFile, Keys::Password, password);

    // Through the window: the counters in the same file are merged under their lock.
    if (changed) {
        owner_->SaveSettings();
        owner_->StartWorker();
    }
    applying_ = false;
}

void TFormSetup::ButtonOpenDirClick() {
    OpenWithDesktop(this, DataDir());
}

void TFormSetup::CheckBoxUseLogClick() {
    owner_->Log = CheckBoxUseLog->isChecked();
    WriteBool(*IniFile, Keys::Log, owner_->Log);
}

void TFormSetup::EditNCompChange() {
    owner_->SetNComp(StrToIntDef0(Text(EditNComp->text())));
}

void TFormSetup::ShowEepromBlock(int offset, std::span<const uint8_t> data) {
    // Anything but a whole half at offset 0 or 64 is ignored, which keeps the copy within the 128
    // bytes of block_.
    if ((offset != kFirstHalf && offset != kSecondHalf) || data.size() != kHalfSize)
        return;
    std::copy(data.begin(), data.end(), block_.begin() + offset);
    // Only the first half holds the stand parameters. So only that half marks the block as
    // received, which SendStandParams requires, and shows PanelStend.
    if (offset == kFirstHalf) {
        blockReceived_ = true;
        ShowStandParams();
    }
    // Each half updates only the labels whose records lie in it.
    ShowStoredImages(offset);
}

void TFormSetup::ShowStandParams() {
    EditStendNum->setText(QString::number(StandNumber(block_[kStandNumber])));
    const uint8_t flags = block_[kFlags];
    CheckBoxAutoTest->setChecked(flags & kFlagTest);
    CheckBoxDoProgramming->setChecked(flags & kFlagProgTest);
    CheckBoxDoProgMain->setChecked(flags & kFlagProgMain);
    ComboBoxCompare->setCurrentIndex(CompareMode(block_[kCompare]));
    // Bytes 4 and 5 hold the maximum current: 0xE8, 0x03 give 1000.
    EditIMax->setText(QString::number(Le16(&block_[kMaxCurrent])));
    EditILow->setText(QString::number(block_[kQuiescent]));
    PanelStend->show();
}

// The length and checksum records lie in the first half; the file names of
// the main firmware and the bootloader in the second.
void TFormSetup::ShowStoredImages(int offset) {
    QLabel* const labels[][3] = {{LabelTestLen, LabelTestPoCsEprom, LabelTestFileName},
                                 {LabelMainLen, LabelMainPoCsEprom, LabelMainFileName},
                                 {LabelAuxLen, LabelAuxPoCsEprom, LabelAuxFileName}};
    for (size_t kind = 0; kind < std::size(kStoredImages); ++kind) {
        const StoredImageRecords& at = kStoredImages[kind];
        if (offset == kFirstHalf) {
            const uint8_t* record = &block_[at.lengthRecord];
            // The length word counts 256-byte units. For example, the bytes 0x10, 0x00 give 16 ×
            // 256 = 4096, passed to HexDigits with six digits. The word after it is the checksum
            // stored in the EEPROM.
            labels[kind][0]->setText(Text("0x" + HexDigits(Le16(record) * 256u, 6)));
            labels[kind][1]->setText(Text("0x" + HexDigits(Le16(record + 2), 4)));
        }
        // Rounds the name record's offset down to its half: 32 gives 0, while 64 and 96 give 64.
        // The test firmware's name therefore follows the first half, and the other two names
        // follow the second.
        if (static_cast<int>(at.nameRecord) / kHalfSize * kHalfSize == offset)
            labels[kind][2]->setText(Text(RecordName(&block_[at.nameRecord])));
    }
}

void TFormSetup::ShowImageCs(char code, uint16_t checksum) {
    // Codes other than these three are ignored.
    QLabel* label = code == 'M'   ? LabelTestPoCs
                    : code == 'm' ? LabelMainPoCs
                    : code == 'X' ? LabelAuxPoCs
                                  : nullptr;
    if (label != nullptr)
        label->setText(Text("0x" + HexDigits(checksum, 4)));
}

// Esc closes the window as the close box does.
void TFormSetup::reject() {
    close();
}

void TFormSetup::closeEvent(QCloseEvent* e) {
    // With closed_ already set, a second close only accepts the event; nothing is applied or sent
    // again.
    if (!closed_) {
        // Leaving the window leaves its focused control too.
        ApplyLinkSettings();
        FormClose();
    }
    e->accept();
}

void TFormSetup::FormClose() {
    // Set first, so focus-out events while the window goes away no longer reach ApplyLinkSettings.
    closed_ = true;
    owner_->PointCount = StrToIntDef0(Text(EditPointCount->text()));
    WriteInt(*IniFile, Keys::PointCount, owner_->PointCount);
    SendStandParams();
    WriteBool(*IniFile, Keys::AutoPrint, CheckBoxAutoPrint->isChecked());
    owner_->CheckBoxAuto->setChecked(CheckBoxAutoPrint->isChecked());
    SaveWindowPos(this, Sections::FormSetup);
    owner_->SaveSettings();
    // The window deletes itself only while the owner still points at it. The owner's pointer is
    // cleared first, so the owner stops using a window that is about to be deleted.
    if (owner_->FormSetup == this) {
        owner_->FormSetup = nullptr;
        deleteLater();
    }
}

// Bytes 1..6 of the stand's EEPROM, written only when a control differs
// from what the stand sent.
void TFormSetup::SendStandParams() {
    if (!blockReceived_)
        return;
    // Starts as a copy of bytes 0..6, so every byte the operator did not change is written back
    // exactly as the stand sent it.
    std::array<uint8_t, 7> bytes{};
    std::copy(block_.begin(), block_.begin() + bytes.size(), bytes.begin());
    const int number = Field(EditStendNum, 255);
    // Compared with the shown value, not the raw byte. A stored 0 or 255 shows as 1 and stays
    // unchanged unless a different number is typed.
    if (number != StandNumber(block_[kStandNumber]))
        bytes[kStandNumber] = static_cast<uint8_t>(number);
    const int maxCurrent = Field(EditIMax, 65535);
    if (maxCurrent != static_cast<int>(Le16(&block_[kMaxCurrent]))) {
        bytes[kMaxCurrent] = static_cast<uint8_t>(maxCurrent);
        bytes[kMaxCurrent + 1] = static_cast<uint8_t>(maxCurrent >> 8);
    }
    // The stand's other bits in the flags byte are kept.
    uint8_t flags = block_[kFlags] & ~(kFlagTest | kFlagProgTest | kFlagProgMain);
    flags |= (CheckBoxAutoTest->isChecked() ? kFlagTest : 0) |
             (CheckBoxDoProgramming->isChecked() ? kFlagProgTest : 0) |
             (CheckBoxDoProgMain->isChecked() ? kFlagProgMain : 0);
    bytes[kFlags] = flags;
    // A stored byte past the last mode shows as mode 3 and is kept unless another mode is chosen.
    if (ComboBoxCompare->currentIndex() != CompareMode(block_[kCompare]))
        bytes[kCompare] = static_cast<uint8_t>(ComboBoxCompare->currentIndex());
    const int quiescent = Field(EditILow, 255);
    if (quiescent != block_[kQuiescent])
        bytes[kQuiescent] = static_cast<uint8_t>(quiescent);
    // Nothing is queued when bytes 1..6 match what the stand sent.
    if (std::equal(bytes.begin() + 1, bytes.end(), block_.begin() + 1))
        return;
    // When the owner has no worker, no write is queued. Otherwise six bytes are written starting
    // at EEPROM address 1.
    if (TObdThread* worker = owner_->Worker())
        worker->tasks.QueueWriteEeprom(1, bytes.data() + 1, 6);
}

} // namespace kelvo
