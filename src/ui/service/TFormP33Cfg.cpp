/*
 * A tabbed dialog that edits two configuration records kept in one byte array, one record at a
 * time, through four pages of check boxes, lists, radio groups and a text field. The constructor
 * copies the caller's bytes, builds the pages and shows record 0; ShowRecord decodes a record into
 * the controls, ShownFields reads the controls back, and StoreRecord encodes them into the record
 * the type group selects. The caller's bytes are never written: the result is read from
 * RecordBytes. The window position is restored on the first show and saved when the dialog closes.
 */
#include "ui/service/TFormP33Cfg.h"

#include "settings/Settings.h"
#include "ui/labels/WindowGeometry.h"
#include "ui/service/RadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvo {

namespace {

QCheckBox* CheckBox(const char* name, const char* caption, QWidget* parent) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(name);
    return box;
}

QComboBox* ComboBox(const char* name, const QStringList& items, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItems(items);
    return combo;
}

// A list with its caption above it.
QWidget* Labelled(const char* caption, QComboBox* combo, QWidget* parent) {
    // Zero margins let the caption and list line up with the plain controls next to them in the
    // same grid.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QString::fromUtf8(caption), box);
    // The caption becomes the list's buddy, so a mnemonic in the caption moves focus to the list.
    label->setBuddy(combo);
    layout->addWidget(label);
    layout->addWidget(combo);
    return box;
}

QStringList WdtPostItems() {
    QStringList items;
    // Item i shows i as four binary digits and the ratio 1:2^i, so its index equals the postscaler
    // field value: i = 5 gives "0101 = 1:32", i = 15 gives "1111 = 1:32768".
    for (int i = 0; i < 16; ++i)
        items << QString("%1 = 1:%2").arg(i, 4, 2, QChar('0')).arg(1 << i);
    return items;
}

QWidget* Page(QTabWidget* tabs, const char* name, const char* caption) {
    auto* page = new QWidget(tabs);
    page->setObjectName(name);
    // Tabs are appended in call order, so tab 0 is the page created first.
    tabs->addTab(page, QString::fromUtf8(caption));
    return page;
}

} // namespace

// The fixed extent lets only a span of exactly both records be passed.
TFormP33Cfg::TFormP33Cfg(QWidget* owner, std::span<const uint8_t, 2 * ConfigRecord::kSize> records)
    : QDialog(owner) {
    setObjectName("FormP33Cfg");
    setWindowTitle("Настройка конфигурации ПО dsPIC33");
    // All edits go to this copy, so Cancel leaves the caller's bytes untouched.
    std::copy(records.begin(), records.end(), records_.begin());

    // No handler is connected to this group: its choice is read only when Default or OK is
    // pressed, and changing it does not reload the controls.
    RadioGroupType = new RadioGroup("RadioGroupType", "", {"Тестовая прошивка", "Основная прошивка"}, this);
    RadioGroupType->SetItemIndex(0);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    CreateOscPage();
    CreateWdtPage();
    CreateProtectionPage();
    CreateOptionsPage();
    PageControl1->setCurrentIndex(0);

    ButtonDef = new QPushButton("Default", this);
    ButtonDef->setObjectName("ButtonDef");
    ButtonDef->setAutoDefault(false);
    connect(ButtonDef, &QPushButton::clicked, this, &TFormP33Cfg::ButtonDefClick);
    ButtonOk = new QPushButton("OK", this);
    ButtonOk->setObjectName("ButtonOk");
    // Unlike the configuration byte dialog, Enter here means OK, and Default and Cancel never take
    // the default role when focused.
    ButtonOk->setDefault(true);
    connect(ButtonOk, &QPushButton::clicked, this, &TFormP33Cfg::ButtonOkClick);
    ButtonCancel = new QPushButton("Отмена", this);
    ButtonCancel->setObjectName("ButtonCancel");
    ButtonCancel->setAutoDefault(false);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonDef);
    buttons->addStretch();
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroupType);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);

    // Must come after all four pages are built, because ShowRecord writes into every control and
    // the members are null until then.
    ShowRecord(0);
}

QWidget* TFormP33Cfg::CreateOscPage() {
    QWidget* page = Page(PageControl1, "TabSheetOsc", " OSC ");
    // ShowRecord passes the decoded field straight to setCurrentIndex, so the item order must
    // match the three-bit value: 3 selects "011 = Primary (XT, HS, EC) Oscillator with PLL".
    ComboBoxFNOSC =
        ComboBox("ComboBoxFNOSC",
                 {"000 = FRC Oscillator", "001 = Internal Fast RC (FRC) Oscillator with PLL",
                  "010 = Primary (XT, HS, EC) Oscillator", "011 = Primary (XT, HS, EC) Oscillator with PLL",
                  "100 = Secondary (LP) Oscillator", "101 = LPRC Oscillator",
                  "110 = Internal Fast RC (FRC) Oscillator with Divide-by-16",
                  "111 =  Internal Fast RC (FRC) Oscillator with Postscaler"},
                 page);
    RadioGroupPOSCMD = new RadioGroup("RadioGroupPOSCMD", "Primary Oscillator Mode",
                                      {"00 = EC (External Clock)", "01 = XT Crystal Oscillator",
                                       "10 = HS Crystal Oscillator", "11 = Primary Oscillator is disabled"},
                                      page);
    CheckBoxPLLKEN = CheckBox("CheckBoxPLLKEN", "Clock switches wait  valid PLL", page);
    CheckBoxIESO = CheckBox("CheckBoxIESO", "Two-Speed Oscillator Start-up Enable", page);
    // Three items for a two-bit field: values 0 and 1 choose the first two and 2 the "1x" item,
    // while a value of 3 lies outside the items, so SetItemIndex clears the group and ShownFields
    // then reports 0.
    RadioGroupFCKSM = new RadioGroup("RadioGroupFCKSM", "Clock Switching Mode",
                                     {"00 = Enabled, Fail-Safe Clock Monitor is enabled",
                                      "01 = Enabled, Fail-Safe Clock Monitor is disabled",
                                      "1x = Disabled, Fail-Safe Clock Monitor is disabled"},
                                     page);
    RadioGroupOSCIOFNC =
        new RadioGroup("RadioGroupOSCIOFNC", "OSC2 Pin Function",
                       {"0 = OSC2 is the digital I/O pin", "1 = OSC2 is the clock output"}, page);
    RadioGroupFWDTEN = new RadioGroup("RadioGroupFWDTEN", "Watchdog Timer Enable",
                                      {"0 = Enabled/disabled by user", "1 = Always enabled"}, page);

    auto* grid = new QGridLayout(page);
    grid->addWidget(Labelled("Initial Oscillator Source", ComboBoxFNOSC, page), 0, 0, 1, 2);
    grid->addWidget(RadioGroupPOSCMD, 1, 0);
    grid->addWidget(RadioGroupFCKSM, 1, 1);
    grid->addWidget(CheckBoxPLLKEN, 2, 0);
    grid->addWidget(CheckBoxIESO, 2, 1);
    grid->addWidget(RadioGroupOSCIOFNC, 3, 0);
    grid->addWidget(RadioGroupFWDTEN, 3, 1);
    // The empty row below the last controls takes the spare height, keeping the controls at the
    // top of the page.
    grid->setRowStretch(4, 1);
    return page;
}

QWidget* TFormP33Cfg::CreateWdtPage() {
    QWidget* page = Page(PageControl1, "TabSheetWdt", " WDT ");
    CheckBoxWINDIS = CheckBox("CheckBoxWINDIS", "Watchdog Timer is in Window mode", page);
    RadioGroupWDTPRE =
        new RadioGroup("RadioGroupWDTPRE", "Watchdog Timer Prescaler", {"0 = 1:32", "1 = 1:128"}, page);
    ComboBoxWDTPOST = ComboBox("ComboBoxWDTPOST", WdtPostItems(), page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(CheckBoxWINDIS);
    layout->addWidget(RadioGroupWDTPRE);
    layout->addWidget(Labelled("Watchdog Timer Postscaler", ComboBoxWDTPOST, page));
    layout->addStretch();
    return page;
}

QWidget* TFormP33Cfg::CreateProtectionPage() {
    QWidget* page = Page(PageControl1, "TabSheetProtection", " Protection ");
    CheckBoxGSS = CheckBox("CheckBoxGSS", "User program memory is code-protected", page);
    CheckBoxGWRP = CheckBox("CheckBoxGWRP", "User program memory is write-protected", page);
    CheckBoxAPL = CheckBox("CheckBoxAPL", "Auxiliary Segment Code-Protect", page);
    CheckBoxAWRP = CheckBox("CheckBoxAWRP", "Auxiliary program memory is write-protected", page);
    auto* layout = new QVBoxLayout(page);
    for (QCheckBox* box : {CheckBoxGSS, CheckBoxGWRP, CheckBoxAPL, CheckBoxAWRP})
        layout->addWidget(box);
    layout->addStretch();
    return page;
}

QWidget* TFormP33Cfg::CreateOptionsPage() {
    QWidget* page = Page(PageControl1, "TabSheetOptions", " Options ");
    RadioGroupIOL1WAY =
        new RadioGroup("RadioGroupIOL1WAY", "Peripheral Pin Select",
                       {"0 = Allows multiple reconfigurations", "1 = Allows only one reconfiguration"}, page);
    RadioGroupALTI2C1 = new RadioGroup(
        "RadioGroupALTI2C1", "Allternate I2 pins for I2C1",
        {"0 = I2C1 is mapped to the ASDA1/ASCL1 pins", "1 = I2C1 is mapped to the SDA1/SCL1 pins"}, page);
    RadioGroupALTI2C2 = new RadioGroup(
        "RadioGroupALTI2C2", "Allternate I2 pins for I2C2",
        {"0 = I2C2 is mapped to the ASDA2/ASCL2 pins", "1 = I2C2 is mapped to the SDA2/SCL2 pins"}, page);
    CheckBoxBOREN = CheckBox("CheckBoxBOREN", "Brown-out Reset (BOR) Detection Enabled", page);
    ComboBoxFPWRT =
        ComboBox("ComboBoxFPWRT",
                 {"000 = PWRT = Disabled", "001 = PWRT = 2 ms", "010 = PWRT = 4 ms", "011 = PWRT = 8 ms",
                  "100 = PWRT = 16 ms", "101 = PWRT = 32 ms", "110 = PWRT = 64 ms", "111 = PWRT = 128 ms"},
                 page);
    CheckBoxJTAGEN = CheckBox("CheckBoxJTAGEN", "JTAG is enabled", page);
    RadioGroupRSTPRI =
        new RadioGroup("RadioGroupRSTPRI", "Reset Target Vector",
                       {"0 = Auxiliary Flash Reset location", "1 = Primary Flash Reset location"}, page);
    // Item 0 stays selectable, so a record holding 00 is shown and stored back unchanged.
    RadioGroupICS = new RadioGroup(
        "RadioGroupICS", "ICD Communication Channel",
        {"00 = Reserved, do not use", "01 = PGEC3 and PGED3", "10 = PGEC2 and PGED2", "11 = PGEC1 and PGED1"},
        page);
    // The text goes to ConfigFields as typed; nothing here checks its form or length.
    EditFUID0 = new QLineEdit(page);
    EditFUID0->setObjectName("EditFUID0");
    auto* fuid = new QWidget(page);
    auto* fuidLayout = new QFormLayout(fuid);
    fuidLayout->setContentsMargins(0, 0, 0, 0);
    fuidLayout->addRow("User Unit ID Byte", EditFUID0);

    auto* grid = new QGridLayout(page);
    grid->addWidget(RadioGroupIOL1WAY, 0, 0);
    grid->addWidget(RadioGroupRSTPRI, 0, 1);
    grid->addWidget(RadioGroupALTI2C1, 1, 0);
    grid->addWidget(RadioGroupALTI2C2, 1, 1);
    // The group spans rows 2 and 3, which leaves room for the timer list and the brown-out box
    // beside it.
    grid->addWidget(RadioGroupICS, 2, 0, 2, 1);
    grid->addWidget(Labelled("Power-on Reset Timer", ComboBoxFPWRT, page), 2, 1);
    grid->addWidget(CheckBoxBOREN, 3, 1);
    grid->addWidget(CheckBoxJTAGEN, 4, 1);
    grid->addWidget(fuid, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);
    return page;
}

int TFormP33Cfg::SelectedRecord() const {
    // Any index other than 1, including -1 with nothing chosen, selects record 0.
    return RadioGroupType->ItemIndex() == 1 ? 1 : 0;
}

void TFormP33Cfg::ShowRecord(int record) {
    ConfigValues values{};
    // Record 1 starts kSize bytes into the array; only as many bytes as ConfigValues holds are
    // taken from the record's start.
    std::copy_n(records_.begin() + record * ConfigRecord::kSize, values.size(), values.begin());
    const ConfigFields f = DecodeConfig(values);
    CheckBoxGWRP->setChecked(f.gwrp);
    CheckBoxGSS->setChecked(f.gss);
    ComboBoxFNOSC->setCurrentIndex(f.fnosc);
    CheckBoxIESO->setChecked(f.ieso);
    RadioGroupPOSCMD->SetItemIndex(f.poscmd);
    RadioGroupOSCIOFNC->SetItemIndex(f.osciofnc);
    RadioGroupIOL1WAY->SetItemIndex(f.iol1way);
    RadioGroupFCKSM->SetItemIndex(f.fcksm);
    ComboBoxWDTPOST->setCurrentIndex(f.wdtpost);
    RadioGroupWDTPRE->SetItemIndex(f.wdtpre);
    CheckBoxPLLKEN->setChecked(f.pllken);
    CheckBoxWINDIS->setChecked(f.windis);
    RadioGroupFWDTEN->SetItemIndex(f.fwdten);
    ComboBoxFPWRT->setCurrentIndex(f.fpwrt);
    CheckBoxBOREN->setChecked(f.boren);
    RadioGroupALTI2C1->SetItemIndex(f.alti2c1);
    RadioGroupALTI2C2->SetItemIndex(f.alti2c2);
    RadioGroupICS->SetItemIndex(f.ics);
    RadioGroupRSTPRI->SetItemIndex(f.rstpri);
    CheckBoxJTAGEN->setChecked(f.jtagen);
    CheckBoxAWRP->setChecked(f.awrp);
    CheckBoxAPL->setChecked(f.apl);
    EditFUID0->setText(QString::fromStdString(f.fuid0));
}

// A group without a chosen item counts as item 0.
ConfigFields TFormP33Cfg::ShownFields() const {
    const auto item = [](const RadioGroup* g) { return std::max(0, g->ItemIndex()); };
    // A list reports -1 only when it has no current item, and is clamped to 0 the same way.
    const auto index = [](const QComboBox* c) { return std::max(0, c->currentIndex()); };
    ConfigFields f;
    f.gwrp = CheckBoxGWRP->isChecked();
    f.gss = CheckBoxGSS->isChecked();
    f.fnosc = index(ComboBoxFNOSC);
    f.ieso = CheckBoxIESO->isChecked();
    f.poscmd = item(RadioGroupPOSCMD);
    f.osciofnc = item(RadioGroupOSCIOFNC);
    f.iol1way = item(RadioGroupIOL1WAY);
    f.fcksm = item(RadioGroupFCKSM);
    f.wdtpost = index(ComboBoxWDTPOST);
    f.wdtpre = item(RadioGroupWDTPRE);
    f.pllken = CheckBoxPLLKEN->isChecked();
    f.windis = CheckBoxWINDIS->isChecked();
    f.fwdten = item(RadioGroupFWDTEN);
    f.fpwrt = index(ComboBoxFPWRT);
    f.boren = CheckBoxBOREN->isChecked();
    f.alti2c1 = item(RadioGroupALTI2C1);
    f.alti2c2 = item(RadioGroupALTI2C2);
    f.ics = item(RadioGroupICS);
    f.rstpri = item(RadioGroupRSTPRI);
    f.jtagen = CheckBoxJTAGEN->isChecked();
    f.awrp = CheckBoxAWRP->isChecked();
    f.apl = CheckBoxAPL->isChecked();
    f.fuid0 = EditFUID0->text().toStdString();
    return f;
}

void TFormP33Cfg::StoreRecord(int record) {
    // The bytes come only from the controls, so a record is stored exactly as the form currently
    // shows it, whichever record was loaded into it.
    const ConfigValues values = EncodeConfig(ShownFields());
    uint8_t* bytes = records_.data() + record * ConfigRecord::kSize;
    std::copy(values.begin(), values.end(), bytes);
    // Fills the kPositions bytes that start at offset kPositions with kPresent; it runs after the
    // copy, so it wins wherever the encoded values reach into that range.
    std::fill_n(bytes + ConfigRecord::kPositions, ConfigRecord::kPositions, ConfigRecord::kPresent);
}

void TFormP33Cfg::ButtonDefClick() {
    const int record = SelectedRecord();
    // Only the editor's copy changes, and it changes at once; the controls then show the defaults,
    // and OK encodes them back into the same record.
    std::copy(kDefaultConfigValues.begin(), kDefaultConfigValues.end(),
              records_.begin() + record * ConfigRecord::kSize);
    ShowRecord(record);
}

void TFormP33Cfg::ButtonOkClick() {
    // Only the record selected at the moment of OK is rebuilt; the other keeps the bytes it had
    // from construction or from Default.
    StoreRecord(SelectedRecord());
    accept();
}

void TFormP33Cfg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Restoring only on the first show keeps a later re-show from moving the window back to its
    // saved place.
    if (shown_)
        return;
    shown_ = true;
    RestoreWindowPos(this, Sections::FormP33Cfg);
}

void TFormP33Cfg::done(int result) {
    // done() runs for both accept and reject, so Cancel saves the position as well; a dialog never
    // shown saves nothing.
    if (shown_)
        SaveWindowPos(this, Sections::FormP33Cfg);
    QDialog::done(result);
}

} // namespace kelvo
