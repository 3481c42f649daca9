// The dsPIC33 configuration editor from the menu: the records read from the
// simulated stand's EEPROM, edited, and written back byte for byte.
#include "ui/ServiceFixture.h"

#include "ui/service/RadioGroup.h"
#include "ui/service/TFormP33Cfg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

#include <functional>

namespace kelvo::test {
namespace {

using Bytes = std::vector<uint8_t>;

// EEPROM address of the two 16-byte records: the test record first, then the main one, 32 bytes in
// all.
constexpr uint32_t kRecords = 128;

// Eight values, then eight markers.
Bytes Record(std::initializer_list<uint8_t> values, uint8_t marker = 0x5A) {
    // Missing values are padded with 0xFF up to eight, then eight marker bytes fill it to 16. For
    // example, Record({1, 2}) is 01 02, six 0xFF, then eight 0x5A.
    Bytes record(values);
    record.resize(8, 0xFF);
    record.resize(16, marker);
    return record;
}

// The test record goes first, matching their order in EEPROM at kRecords.
Bytes Join(const Bytes& test, const Bytes& main) {
    Bytes both = test;
    both.insert(both.end(), main.begin(), main.end());
    return both;
}

// A record as erased EEPROM reads: all sixteen bytes 0xFF.
const Bytes kErased(16, 0xFF);

struct EditorCase {
    const char* name;
    Bytes stored;                           // EEPROM 128..159 before
    std::function<void(TFormP33Cfg&)> edit; // on the open editor
    bool ok;                                // OK, or "Отмена"
    Bytes expected;                         // EEPROM 128..159 after
};

// Lets gtest name a failing case by its name instead of dumping its bytes and its function.
void PrintTo(const EditorCase& c, std::ostream* os) {
    *os << c.name;
}

// What the editor shows for an all-0xFF test record. In the first case these checks are the edit,
// and OK then stores what they saw, so the expected bytes are these defaults. The user ID byte
// 0xFF shows as 255.
void ExpectErasedShown(TFormP33Cfg& e) {
    EXPECT_EQ(e.PageControl1->currentIndex(), 0);
    EXPECT_EQ(e.RadioGroupType->ItemIndex(), 0);
    for (QCheckBox* box : {e.CheckBoxGSS, e.CheckBoxGWRP, e.CheckBoxAPL, e.CheckBoxAWRP, e.CheckBoxWINDIS})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    for (QCheckBox* box : {e.CheckBoxIESO, e.CheckBoxPLLKEN, e.CheckBoxBOREN, e.CheckBoxJTAGEN})
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_EQ(e.ComboBoxFNOSC->currentIndex(), 7);
    EXPECT_EQ(e.RadioGroupFCKSM->ItemIndex(), 2);
    EXPECT_EQ(e.ComboBoxWDTPOST->currentIndex(), 15);
    EXPECT_EQ(e.EditFUID0->text(), "255");
}

// The main record keeps 0xFF markers while the test record has 0x5A ones. Its last value, 0x88, is
// the user ID that DefaultOnTheMainRecord expects to see as 136.
const Bytes kMain = Record({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0xFF);
const Bytes kTest = Record({0xCF, 0x7A, 0xFC, 0x7F, 0xF0, 0xDF, 0xCF, 0x42});

// Each pair of neighbouring bits set apart: OSCIOFNC 1 / IOL1WAY 0,
// WDTPRE 0 / PLLKEN 1, ALTI2C1 1 / ALTI2C2 0, GWRP on / AWRP off. Two
// controls swapped in showing or in storing change the bytes; swapped in
// both, they show the wrong values.
const Bytes kPairs = Record({0x32, 0x87, 0x87, 0xEF, 0x1F, 0xF7, 0x03, 0x42});

// Each pair is checked on both controls, so a pair swapped in reading fails here even when it is
// also swapped in writing and the bytes come back unchanged.
void ExpectPairsShown(TFormP33Cfg& e) {
    EXPECT_EQ(e.RadioGroupOSCIOFNC->ItemIndex(), 1);
    EXPECT_EQ(e.RadioGroupIOL1WAY->ItemIndex(), 0);
    EXPECT_EQ(e.RadioGroupWDTPRE->ItemIndex(), 0);
    EXPECT_TRUE(e.CheckBoxPLLKEN->isChecked());
    EXPECT_EQ(e.RadioGroupALTI2C1->ItemIndex(), 1);
    EXPECT_EQ(e.RadioGroupALTI2C2->ItemIndex(), 0);
    EXPECT_TRUE(e.CheckBoxGWRP->isChecked());
    EXPECT_FALSE(e.CheckBoxAWRP->isChecked());
    EXPECT_FALSE(e.CheckBoxGSS->isChecked());
    EXPECT_FALSE(e.CheckBoxAPL->isChecked());
}

// Each confirmed case expects the edited record with 0x5A markers and the other record untouched.
// A user ID of 300 is stored as 300 mod 256 = 44 = 0x2C, text that is not a number as 0x00, and a
// cancelled editor leaves both records as they were.
const EditorCase kEditorCases[] = {
    {"ErasedStoredUnchanged", Join(kErased, kErased), ExpectErasedShown, true,
     Join(Record({0x03, 0x87, 0xA7, 0xFF, 0x3F, 0xF7, 0x03, 0xFF}), kErased)},
    {"DefaultOnTheTestRecord", Join(Record({0, 0, 0, 0, 0, 0, 0, 0x42}, 0xFF), kMain),
     [](TFormP33Cfg& e) { e.ButtonDef->click(); }, true,
     Join(Record({0x03, 0x02, 0xA4, 0x7F, 0x38, 0xD7, 0x03, 0x42}), kMain)},
    {"DefaultOnTheMainRecord", Join(kTest, kMain),
     [](TFormP33Cfg& e) {
         // The type is chosen before Default, so the defaults go to the main record.
         e.RadioGroupType->SetItemIndex(1);
         e.ButtonDef->click();
         EXPECT_EQ(e.EditFUID0->text(), "136") << "the main record is shown, its user ID kept";
     },
     true, Join(kTest, Record({0x03, 0x02, 0xA4, 0x7F, 0x38, 0xD7, 0x03, 0x88}))},
    // The type only chooses where the shown fields go.
    {"MainChosenStoresTheFieldsShown", Join(kErased, kMain),
     [](TFormP33Cfg& e) { e.RadioGroupType->SetItemIndex(1); }, true,
     Join(kErased, Record({0x03, 0x87, 0xA7, 0xFF, 0x3F, 0xF7, 0x03, 0xFF}))},
    {"CodeProtectAlone", Join(kErased, kErased), [](TFormP33Cfg& e) { e.CheckBoxGSS->setChecked(true); },
     true, Join(Record({0x31, 0x87, 0xA7, 0xFF, 0x3F, 0xF7, 0x03, 0xFF}), kErased)},
    {"UserId300", Join(kErased, kErased), [](TFormP33Cfg& e) { e.EditFUID0->setText("300"); }, true,
     Join(Record({0x03, 0x87, 0xA7, 0xFF, 0x3F, 0xF7, 0x03, 0x2C}), kErased)},
    {"UserIdNotANumber", Join(kErased, kErased), [](TFormP33Cfg& e) { e.EditFUID0->setText("abc"); }, true,
     Join(Record({0x03, 0x87, 0xA7, 0xFF, 0x3F, 0xF7, 0x03, 0x00}), kErased)},
    {"ListsAndGroups", Join(kErased, kErased),
     [](TFormP33Cfg& e) {
         // Every control here moves away from its erased default, so a field stored in the wrong
         // bits changes the expected bytes.
         e.ComboBoxFNOSC->setCurrentIndex(3);
         e.RadioGroupPOSCMD->SetItemIndex(1);
         e.RadioGroupFCKSM->SetItemIndex(0);
         e.ComboBoxWDTPOST->setCurrentIndex(8);
         e.CheckBoxWINDIS->setChecked(true);
         e.ComboBoxFPWRT->setCurrentIndex(2);
         e.CheckBoxBOREN->setChecked(false);
         e.RadioGroupICS->SetItemIndex(1);
         e.CheckBoxJTAGEN->setChecked(false);
         e.CheckBoxAPL->setChecked(true);
     },
     true, Join(Record({0x03, 0x83, 0x25, 0xB8, 0x3A, 0xD5, 0x31, 0xFF}), kErased)},
    {"NeighbouringBitsThatDiffer", Join(kPairs, kMain), ExpectPairsShown, true, Join(kPairs, kMain)},
    {"Cancelled", Join(kTest, kMain), [](TFormP33Cfg& e) { e.CheckBoxGSS->setChecked(true); }, false,
     Join(kTest, kMain)},
};

// Runs once per entry of kEditorCases.
class ConfigEditor : public ServiceFixture, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(ConfigEditor, WritesTheRecordsBackByteForByte) {
    const EditorCase& c = GetParam();
    // The records are seeded before the window opens, so the editor reads these bytes.
    sim->WriteMemory(SimMemory::Eeprom, kRecords, c.stored);
    OpenWindow();
    bool opened = false;
    // The handler is registered before the menu command, so it is in place when the editor
    // appears.
    WhenModal([&](QWidget* dialog) {
        auto* editor = qobject_cast<TFormP33Cfg*>(dialog);
        // On a failed assert only the lambda returns. opened stays false, so the wait below fails
        // instead of the test using a null editor.
        ASSERT_NE(editor, nullptr);
        opened = true;
        EXPECT_EQ(editor->windowTitle(), "Настройка конфигурации ПО dsPIC33");
        c.edit(*editor);
        (c.ok ? editor->ButtonOk : editor->ButtonCancel)->click();
    });
    window->mPic33Config->trigger();
    // Done only once the handler has run and no modal dialog is left.
    ASSERT_TRUE(PumpUntil([&] { return opened && !QApplication::activeModalWidget(); }));
    if (c.ok) {
        // A confirmed editor ends in exactly one 'E' request. The test waits for it before
        // checking the memory.
        ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['E'] == 1; }));
    }
    // The worker's tasks must finish before EEPROM is read back, or a write still running could be
    // missed.
    ASSERT_TRUE(WaitTasksDone());
    EXPECT_EQ(sim->ReadMemory(SimMemory::Eeprom, kRecords, 32), c.expected);
    // A cancelled editor sends no 'E' at all.
    EXPECT_EQ(sim->Stats().byCode['E'], c.ok ? 1u : 0u);
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Records, ConfigEditor, ::testing::ValuesIn(kEditorCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ConfigEditorWindow : public ServiceFixture {};

// Ctrl+C is the menu's shortcut even where a list would copy its line.
TEST_F(ConfigEditorWindow, ShortcutAsksThePasswordOnceAndKeepsItsPlace) {
    // A non-empty password makes the first opening ask for it.
    WriteText(Ini(), Keys::Password, "pw");
    OpenWindow();
    // With the list focused, Ctrl+C could otherwise copy a line instead of opening the editor.
    window->ListBoxMsg->setFocus();
    int opened = 0;
    const auto editorMovesAndCloses = [&](QPoint to) {
        // to is captured by value because the handler runs after editorMovesAndCloses has
        // returned.
        WhenModal([&opened, to](QWidget* dialog) {
            ++opened;
            EXPECT_NE(qobject_cast<TFormP33Cfg*>(dialog), nullptr);
            dialog->move(to);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
    };
    TypePassword("pw");
    // Registering the editor's handler after this key press still catches the editor, which
    // appears only after the password is typed.
    QTest::keyClick(window->ListBoxMsg, Qt::Key_C, Qt::ControlModifier);
    editorMovesAndCloses(QPoint(41, 52));
    ASSERT_TRUE(PumpUntil([&] { return opened == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(window->PasswordOk);

    QPoint shownAt;
    // Only one handler is set for the second opening. If a password dialog came up again, it would
    // take the handler and shownAt would be wrong.
    WhenModal([&](QWidget* dialog) {
        ++opened;
        shownAt = dialog->pos();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // The offscreen platform gives the activation back to no one.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->ListBoxMsg->setFocus();
    QTest::keyClick(window->ListBoxMsg, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(PumpUntil([&] { return opened == 2 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(shownAt, QPoint(41, 52)) << "the editor opens where it was closed";
    // The closed editor's position is stored in the FormP33Cfg section of the ini.
    EXPECT_EQ(IniFile->ReadInteger("FormP33Cfg", "Left", -1), 41);
    // One 'e' request per opening: the records are read anew each time.
    EXPECT_EQ(sim->Stats().byCode['e'], 2u);
}

TEST_F(ConfigEditorWindow, FailedReadOpensNoEditor) {
    // The stand gives no reply to the read request 'e', so the editor must not open.
    sim->InjectFault({FaultKind::NoReply, 'e', 1, 1.0});
    // The debug panel is turned on so the exchange error lines can be checked.
    WriteBool(Ini(), Keys::PanelDbg, true);
    OpenWindow();
    window->mPic33Config->trigger();
    ASSERT_TRUE(WaitDbgLine("Ошибка чтения EPROM"));
    EXPECT_TRUE(HasDbgLine("Чтение EPROM: Ошибка обмена"));
    // Waiting for the record keeps the check for a modal dialog from running before the command
    // has ended.
    ASSERT_TRUE(WaitRecords(1));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace kelvo::test
