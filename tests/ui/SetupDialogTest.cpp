// The settings window against simulated stands: the link made anew when its
// settings change, the stand's parameters read and written, closing.
#include "firmware/HexText.h"
#include "settings/CounterFile.h"
#include "ui/SetupFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>

#include <filesystem>
#include <functional>

namespace kelvo::test {
namespace {

using Bytes = std::vector<uint8_t>;

// "0x" and the value in upper-case hexadecimal digits.
QString Hex(unsigned value, int digits) {
    // The width and '0' fill pad the digits before upper-casing, and toUpper touches only the
    // digits, so the prefix stays lower-case: Hex(0x400, 6) gives "0x000400" and Hex(0x2c, 4)
    // gives "0x002C".
    return "0x" + QString("%1").arg(value, digits, 16, QChar('0')).toUpper();
}

class SetupDialog : public SetupFixture {
protected:
    // A stand on a pseudo-terminal that the data folder maps as port `name`.
    std::unique_ptr<StandSimulator> SerialStand(const std::string& name) {
        // The folder must exist before the simulator can place its pseudo-terminal link inside it.
        std::filesystem::create_directories(dir.File("ports"));
        SimOptions options;
        options.transport = SimTransport::Pty;
        // The link's file name is the name the settings window lists as a port, such as "COM1".
        options.linkPath = dir.File("ports/" + name);
        auto stand = std::make_unique<StandSimulator>(options);
        std::string error;
        // A stand that fails to start records a non-fatal failure and yields null; callers then
        // stop at their ASSERT_TRUE on the pointer.
        if (!stand->Start(&error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        return stand;
    }
};

TEST_F(SetupDialog, OpensFilledFromTheSettingsAndTheStand) {
    // The settings are written before the window opens, so the window reads them at start. 9000
    // lies above the top of the range, so the dialog is expected to show 5000.
    WriteInt(Ini(), Keys::TimeOut, 9000);
    WriteText(Ini(), Keys::Password, "секрет");
    WriteInt(Ini(), Keys::NComp, 42);
    WriteBool(Ini(), Keys::AutoPrint, true);
    WriteBool(Ini(), Keys::Log, true);
    OpenConnected();
    // This marks the password as already given, so the guarded settings command opens the window
    // without asking for it.
    window->PasswordOk = true;
    TFormSetup* setup = OpenSetup();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->windowTitle(), "Настройки программы");
    EXPECT_EQ(setup->parentWidget(), nullptr) << "a window of its own, with its own task-bar entry";
    EXPECT_FALSE(setup->isModal());
    EXPECT_EQ(setup->PageControl1->currentWidget(), setup->TabSheetPascal);
    EXPECT_EQ(setup->PageControl2->currentWidget(), setup->TabSheet2Tcp);
    EXPECT_EQ(setup->EditTcpAdr->text(), "127.0.0.1");
    // The simulator's port is the one the fixture connected to, so the TCP page shows the link
    // that is in use.
    EXPECT_EQ(setup->EditTcpPort->text().toInt(), sim->Port());
    EXPECT_EQ(setup->UpDownTimeOut->value(), 5000) << "held within 50..5000";
    EXPECT_EQ(setup->EditTimeOut->text(), "5000");
    EXPECT_EQ(setup->EditPassword->text(), "секрет");
    EXPECT_EQ(setup->EditPointCount->text(), "200");
    EXPECT_TRUE(setup->CheckBoxUseLog->isChecked());
    EXPECT_TRUE(setup->CheckBoxAutoPrint->isChecked());
    EXPECT_EQ(setup->EditNComp->text(), "42");
    EXPECT_EQ(setup->LocalNetInterfaceCB->currentText(), "0.0.0.0");
    EXPECT_EQ(setup->LocalNetInterfaceCB->itemText(0), "0.0.0.0");

    EXPECT_TRUE(setup->PanelStend->isHidden()) << "hidden until the stand sends its block";
    EXPECT_EQ(setup->LabelTestPoCs->text(), "-");
    // PumpUntil runs the event loop until the condition holds or its time runs out. The panel
    // appears only once the block arrives.
    ASSERT_TRUE(PumpUntil([&] { return setup->StandBlockReceived(); }));
    EXPECT_FALSE(setup->PanelStend->isHidden());
    EXPECT_EQ(window->FormSetup, setup);

    // The same command again shows the same window and asks the stand again.
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['X'] == 1; }));
    const SimStats before = sim->Stats();
    EXPECT_EQ(OpenSetup(), setup);
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['X'] == before.byCode['X'] + 1; }));
    const SimStats after = sim->Stats();
    // A second opening sends the same requests again: two 'e', one 'M', one 'm' and one 'X' more
    // than before.
    EXPECT_EQ(after.byCode['e'], before.byCode['e'] + 2);
    EXPECT_EQ(after.byCode['M'], before.byCode['M'] + 1);
    EXPECT_EQ(after.byCode['m'], before.byCode['m'] + 1);
}

TEST_F(SetupDialog, LeavingAnUnchangedAddressNeitherSavesNorRestarts) {
    OpenConnected();
    TFormSetup* setup = OpenSetupWithBlock();
    ASSERT_NE(setup, nullptr);
    // The file's bytes are read before any control is left, so any save, even one that writes the
    // same values, would have to match them exactly.
    const std::string disk = DiskSettings();
    const TObdThread* worker = window->Worker();
    // Leave sends only a focus-out and changes nothing, so every handler sees its stored value
    // unchanged.
    for (QWidget* control : std::initializer_list<QWidget*>{setup->EditTcpAdr, setup->EditTcpPort,
                                                            setup->CheckBoxDebug, setup->UpDownTimeOut,
                                                            setup->LocalNetInterfaceCB, setup->EditPassword})
        Leave(control);
    // Choosing the tab that is already current changes nothing, so the page handler is expected to
    // do nothing as well.
    setup->PageControl2->setCurrentWidget(setup->TabSheet2Tcp);
    // Two more stand records give time for any restart to show before the checks run.
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(DiskSettings(), disk);
    // The same worker object means the thread and its link were not made anew.
    EXPECT_EQ(window->Worker(), worker);
    EXPECT_EQ(sim->Stats().connections, 1u);
}

// A time-out typed below the least one shows as 50 when the field is left,
// and the new link uses that at once, not at the next change elsewhere.
// Closing the window with the text still in the field applies it too.
TEST_F(SetupDialog, TimeOutTypedBelowTheLeastIsAppliedOnLeaving) {
    WriteInt(Ini(), Keys::TimeOut, 1000);
    OpenConnected();
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing the window" : "leaving the field");
        // Both typed values lie below 50, so each pass must end at 50 however the field is left.
        const int typed = closing ? 7 : 20;
        // Each pass resets the in-memory value to 1000, because the pass before it stored 50.
        WriteInt(*IniFile, Keys::TimeOut, 1000);
        TFormSetup* setup = OpenSetup();
        ASSERT_NE(setup, nullptr);
        const uint64_t connections = sim->Stats().connections;
        // The field's text is selected first, so the typed digits replace it instead of being
        // appended.
        setup->EditTimeOut->selectAll();
        QTest::keyClicks(setup->EditTimeOut, QString::number(typed));
        ASSERT_EQ(setup->EditTimeOut->text(), QString::number(typed));
        if (closing)
            CloseSetup();
        else
            Leave(setup->UpDownTimeOut);
        // Closing deletes the window, so its field is read only on the leaving pass.
        if (!closing) {
            EXPECT_EQ(setup->EditTimeOut->text(), "50");
        }
        // The in-memory settings, the file on disk and the worker's link must all hold 50.
        EXPECT_EQ(ReadInt(*IniFile, Keys::TimeOut), 50);
        EXPECT_EQ(Saved()->ReadInteger("SETUP", "TimeOut", 0), 50);
        EXPECT_EQ(window->Worker()->link->timeoutMs, 50);
        // The connection count is taken after OpenSetup, so only a connection made after the edit
        // counts.
        EXPECT_TRUE(PumpUntil([&] { return sim->Stats().connections > connections; }))
            << "the link made anew";
        // The window is closed here so that the next pass opens a fresh one.
        if (!closing)
            CloseSetup();
    }
}

TEST_F(SetupDialog, NewPortMovesThePollsToTheOtherStand) {
    OpenConnected();
    SimOptions options;
    // Port 0 lets the system pick a free port; Port() then reports the one it got.
    options.port = 0;
    StandSimulator second(options);
    std::string error;
    ASSERT_TRUE(second.Start(&error)) << error;
    TFormSetup* setup = OpenSetup();
    setup->EditTcpPort->setText(QString::number(second.Port()));
    Leave(setup->EditTcpPort);

    // The port must already be on disk when the field is left, before the new link polls.
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TcpPort", 0), second.Port()) << "saved before the link is made";
    ASSERT_TRUE(PumpUntil([&] { return second.Stats().byCode['S'] >= 1; }));
    // The first stand's count is taken once the second is polled. Three more polls on the second
    // must then leave the first's count unchanged.
    const uint64_t firstPolls = sim->Stats().byCode['S'];
    const uint64_t secondPolls = second.Stats().byCode['S'];
    ASSERT_TRUE(PumpUntil([&] { return second.Stats().byCode['S'] >= secondPolls + 3; }));
    EXPECT_EQ(sim->Stats().byCode['S'], firstPolls) << "the first stand hears no more";
    second.Stop();
}

TEST_F(SetupDialog, EmptyAddressMakesTheNextLinkSerial) {
    std::unique_ptr<StandSimulator> serial = SerialStand("COM1");
    ASSERT_TRUE(serial);
    OpenConnected();
    TFormSetup* setup = OpenSetup();
    // The simulated port from SerialStand must appear in the list, and the stored port is
    // preselected.
    ASSERT_GE(setup->ListBoxCom->count(), 1);
    EXPECT_TRUE(setup->ListBoxCom->item(0)->text().startsWith("COM1"));
    EXPECT_TRUE(setup->ListBoxCom->item(0)->isSelected()) << "the stored port, COM1";

    // An empty address makes the next link serial even though the TCP page stays chosen.
    setup->EditTcpAdr->clear();
    Leave(setup->EditTcpAdr);
    EXPECT_TRUE(window->Worker()->link->IsSerial());
    EXPECT_TRUE(ReadBool(*IniFile, Keys::UseTcp)) << "the TCP page stays chosen";
    ASSERT_TRUE(PumpUntil([&] { return serial->Stats().byCode['S'] >= 2; }));
}

TEST_F(SetupDialog, ChosenPortAndTheSerialPageMoveTheLinkThere) {
    std::unique_ptr<StandSimulator> serial = SerialStand("COM7");
    ASSERT_TRUE(serial);
    OpenConnected();
    TFormSetup* setup = OpenSetup();
    // The two spaces are part of the match, so an entry whose name only begins with "COM7" does
    // not count.
    const QList<QListWidgetItem*> com7 = setup->ListBoxCom->findItems("COM7  ", Qt::MatchStartsWith);
    ASSERT_EQ(com7.size(), 1);
    // COM7 is not the stored port, so at first it is not selected.
    EXPECT_FALSE(com7[0]->isSelected());

    // Choosing the item saves the port at once and makes the link anew. The link still uses TCP
    // because that page is chosen.
    setup->ListBoxCom->setCurrentItem(com7[0]);
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "ComPort", 0), 7);
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().connections == 2; })) << "made anew, still over TCP";

    // Only switching to the serial page stores UseTcp as "0" and moves the link onto the
    // pseudo-terminal.
    setup->PageControl2->setCurrentWidget(setup->TabSheet2Com);
    EXPECT_EQ(Saved()->ReadString("SETUP", "UseTcp", ""), "0");
    EXPECT_TRUE(window->Worker()->link->IsSerial());
    ASSERT_TRUE(PumpUntil([&] { return serial->Stats().byCode['S'] >= 2; }));
}

TEST_F(SetupDialog, PasswordAloneIsWrittenWithoutANewLinkAndSavedAtClose) {
    OpenConnected();
    TFormSetup* setup = OpenSetup();
    const TObdThread* worker = window->Worker();
    setup->EditPassword->setText("1234");
    Leave(setup->EditPassword);
    // The password reaches the in-memory settings when the field is left, while the file on disk
    // keeps the default "none" until close.
    EXPECT_EQ(ReadText(*IniFile, Keys::Password), "1234");
    EXPECT_EQ(Saved()->ReadString("SETUP", "Password", "none"), "none");
    // Two records pass with the same worker and a single connection, so the password alone remakes
    // nothing.
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(window->Worker(), worker);
    EXPECT_EQ(sim->Stats().connections, 1u);
    CloseSetup();
    EXPECT_EQ(Saved()->ReadString("SETUP", "Password", "none"), "1234");
    EXPECT_FALSE(window->PasswordOk) << "the next guarded command asks for it";
}

TEST_F(SetupDialog, DebugFlagMakesTheLinkAnewWithAProtocolLog) {
    OpenConnected();
    // The protocol log goes to the data folder and must not exist before the flag is set.
    const std::string protocolLog = dir.File("Kelvo.log");
    EXPECT_FALSE(std::filesystem::exists(protocolLog));
    TFormSetup* setup = OpenSetup();
    setup->CheckBoxDebug->setChecked(true);
    Leave(setup->CheckBoxDebug);
    EXPECT_TRUE(window->Debug);
    EXPECT_EQ(Saved()->ReadString("SETUP", "Debug", ""), "1");
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().connections == 2; }));
    // The log counts only once it holds text, which the new link writes.
    ASSERT_TRUE(PumpUntil([&] { return !LogTexts(protocolLog).empty(); }));
}

// The settings window saves the whole file: counts another writer added
// meanwhile (under the counters' lock) must not be written over.
TEST_F(SetupDialog, ItsSavesKeepCountsAnotherWriterAddedMeanwhile) {
    OpenConnected();
    TFormSetup* setup = OpenSetup();
    // The window's own count is taken before any other writer adds to it.
    const int32_t own = window->Counters.testCount;
    // A second object opens the same file, loads the counters, adds a number of tests and saves
    // them the way another writer would.
    const auto addElsewhere = [this](int32_t tests) {
        TFastIniFile other(dir.File(IniName()));
        CounterFile counters;
        counters.Load(other);
        counters.Add({tests, 0, 0, 0});
        ASSERT_TRUE(counters.SaveCounters(other));
    };
    addElsewhere(5);
    setup->CheckBoxDebug->setChecked(true);
    Leave(setup->CheckBoxDebug);
    // The settings window's save gives own + 5: the other writer's 5 is kept, not overwritten by
    // the window's older count.
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TestCount", -1), own + 5);
    addElsewhere(2);
    CloseSetup();
    // A second outside add of 2 is kept at close too, giving own + 7, and the window's in-memory
    // count follows.
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TestCount", -1), own + 7);
    EXPECT_EQ(window->Counters.testCount, own + 7);
}

TEST_F(SetupDialog, InterfaceListFromTheSourceAndAStoredAddressNoInterfaceHas) {
    // A replaced source fixes the host's addresses; TearDown puts back HostIpv4Addresses for later
    // tests.
    TFormSetup::InterfaceSource = [](size_t) {
        return std::vector<Ipv4Address>{{127, 0, 0, 1}, {172, 16, 5, 10}, {10, 0, 0, 5}};
    };
    // The stored address belongs to none of the source's addresses.
    WriteText(Ini(), Keys::LocalNetInterface, "10.9.9.9");
    OpenWindow();
    EXPECT_EQ(window->LocalNetInterface, "10.9.9.9");
    TFormSetup* setup = OpenSetup();
    QComboBox* list = setup->LocalNetInterfaceCB;
    // Three addresses come in but the loopback one is left out, so the two others fill entries 1
    // and 2.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(1), "172.16.5.10");
    EXPECT_EQ(list->itemText(2), "10.0.0.5");
    EXPECT_EQ(list->currentText(), "10.9.9.9");
    EXPECT_EQ(list->currentIndex(), -1) << "shown, but no entry matches";
    const TObdThread* worker = window->Worker();
    // Leaving with the text unchanged must not remake the worker.
    Leave(list);
    EXPECT_EQ(window->Worker(), worker) << "unchanged";
    EXPECT_EQ(sim->Stats().connections, 0u) << "no interface of the host has the stored address";

    // 127.0.0.1 is not offered, but the operator may type it.
    list->setEditText("127.0.0.1");
    Leave(list);
    EXPECT_EQ(window->LocalNetInterface, "127.0.0.1");
    EXPECT_EQ(Saved()->ReadString("SETUP", "LocalNetInterface", ""), "127.0.0.1");
    // One record means the link bound to the loopback address reached the stand.
    ASSERT_TRUE(WaitRecords(1));
    EXPECT_EQ(sim->Stats().connections, 1u);
    // An empty text is stored as the any-interface address 0.0.0.0.
    list->setEditText("");
    Leave(list);
    EXPECT_EQ(window->LocalNetInterface, "0.0.0.0") << "an empty choice means any interface";
}

TEST_F(SetupDialog, StandNumberZeroShowsOneAndAnUntouchedCloseSendsNothing) {
    // EEPROM byte 1 holds the stand number, set here to 0.
    sim->WriteMemory(SimMemory::Eeprom, 1, {0});
    OpenConnected();
    TFormSetup* setup = OpenSetupWithBlock();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->EditStendNum->text(), "1");
    CloseSetup();
    EXPECT_EQ(window->FormSetup, nullptr);
    ASSERT_TRUE(WaitRecords(3));
    // With nothing touched, closing sends no 'E' write. The "1" shown is never written back, so
    // byte 1 stays 0.
    EXPECT_EQ(sim->Stats().byCode['E'], 0u);
    EXPECT_EQ(Eeprom(1, 1), Bytes{0});
}

TEST_F(SetupDialog, NoBlockFromTheStandSendsNothing) {
    sim->InjectFault({FaultKind::NoReply, 'e', 0, 1.0}); // every EEPROM read
    OpenConnected();
    TFormSetup* setup = OpenSetup();
    // The wait for 'X' confirms the dialog has asked the stand even though every block read goes
    // unanswered.
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['X'] >= 1; }));
    ASSERT_TRUE(WaitRecords(1));
    EXPECT_FALSE(setup->StandBlockReceived());
    EXPECT_TRUE(setup->PanelStend->isHidden());
    // A changed field without a received block still sends nothing at close.
    setup->EditStendNum->setText("9");
    CloseSetup();
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(sim->Stats().byCode['E'], 0u);
}

// Each case pairs a name for the test, a change made in the open window, and the six EEPROM bytes
// expected after close.
struct StandEdit {
    const char* name;
    std::function<void(TFormSetup*)> edit;
    Bytes bytes; // EEPROM bytes 1..6 afterwards
};

// gtest calls PrintTo for parameters, so failures show the case's name instead of the struct's raw
// bytes.
void PrintTo(const StandEdit& c, std::ostream* os) {
    *os << c.name;
}

class StandParameters : public SetupFixture, public ::testing::WithParamInterface<StandEdit> {};

// The stand starts with number 5, flags 0xF3 (test, program with test
// firmware, and bits this program does not know), no compare, 300 mA, 30 mA.
TEST_P(StandParameters, ClosingSendsTheSixBytesOnce) {
    const StandEdit& c = GetParam();
    // The six bytes from address 1 are: number 5, flags 0xF3, compare 0, current 0x2C 0x01 (0x012C
    // = 300 taken low byte first), and quiescent current 30.
    sim->WriteMemory(SimMemory::Eeprom, 1, {5, 0xF3, 0, 0x2C, 0x01, 30});
    OpenConnected();
    TFormSetup* setup = OpenSetupWithBlock();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->EditStendNum->text(), "5");
    EXPECT_TRUE(setup->CheckBoxAutoTest->isChecked());
    EXPECT_TRUE(setup->CheckBoxDoProgramming->isChecked());
    EXPECT_FALSE(setup->CheckBoxDoProgMain->isChecked());
    EXPECT_EQ(setup->ComboBoxCompare->currentText(), "Не выполнять");
    EXPECT_EQ(setup->EditIMax->text(), "300");
    EXPECT_EQ(setup->EditILow->text(), "30");
    c.edit(setup);
    CloseSetup();
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['E'] >= 1; }));
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(Eeprom(1, 6), c.bytes);
    // Only one 'E' write happens whatever the edit, and it carries all six bytes.
    EXPECT_EQ(sim->Stats().byCode['E'], 1u);
}

// Each case changes one field. 1000 = 0x03E8 is stored as E8 03, low byte first. A quiescent
// current of 300 does not fit its single byte and is stored as 255.
INSTANTIATE_TEST_SUITE_P(
    Edits, StandParameters,
    ::testing::Values(StandEdit{"CompareChecksum",
                                [](TFormSetup* s) { s->ComboBoxCompare->setCurrentIndex(2); },
                                Bytes{5, 0xF3, 2, 0x2C, 0x01, 30}},
                      StandEdit{"StandNumber", [](TFormSetup* s) { s->EditStendNum->setText("7"); },
                                Bytes{7, 0xF3, 0, 0x2C, 0x01, 30}},
                      StandEdit{"MaxCurrentLowByteFirst", [](TFormSetup* s) { s->EditIMax->setText("1000"); },
                                Bytes{5, 0xF3, 0, 0xE8, 0x03, 30}},
                      StandEdit{"FlagsKeepUnknownBits",
                                [](TFormSetup* s) {
                                    // 0xF3 becomes 0xF6: bit 0 goes clear and bit 2 becomes set,
                                    // matching the two boxes changed, while bit 1 and the upper
                                    // four bits stay.
                                    s->CheckBoxAutoTest->setChecked(false);
                                    s->CheckBoxDoProgMain->setChecked(true);
                                },
                                Bytes{5, 0xF6, 0, 0x2C, 0x01, 30}},
                      StandEdit{"QuiescentCurrent", [](TFormSetup* s) { s->EditILow->setText("40"); },
                                Bytes{5, 0xF3, 0, 0x2C, 0x01, 40}},
                      StandEdit{"OutOfRangeHeldAtTheTop", [](TFormSetup* s) { s->EditILow->setText("300"); },
                                Bytes{5, 0xF3, 0, 0x2C, 0x01, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupDialog, StoredFirmwareAsTheStandHoldsItAfterAWrite) {
    const std::string hex = dir.File("board_test_firmware.hex");
    // The folder gets a hex file of a 600-byte pattern image, which the firmware task writes to
    // the stand.
    ASSERT_TRUE(dir.WriteFile("board_test_firmware.hex", ImageToHex(PatternImage(600))));
    OpenConnected();
    // The next modal box the task shows is accepted, so the task is not held up waiting for an
    // answer.
    WhenModal([](QWidget* box) { static_cast<QDialog*>(box)->accept(); });
    const uint64_t before = window->Worker()->TasksRun();
    window->Worker()->tasks.QueueFirmwareTask(7, hex);
    // The task counter rising shows the queued task ran; writing the image may take long, hence
    // the 60-second limit.
    ASSERT_TRUE(PumpUntil([&] { return window->Worker()->TasksRun() > before; }, std::chrono::seconds(60)));
    ASSERT_TRUE(window->Worker()->taskOk);

    TFormSetup* setup = OpenSetupWithBlock();
    ASSERT_NE(setup, nullptr);
    // The wait lasts until the third image's sum label leaves its "-" placeholder.
    ASSERT_TRUE(PumpUntil([&] { return setup->LabelAuxPoCs->text() != "-"; }));
    // For each image: its labels, the EEPROM address of its 4-byte record, and that of its 32-byte
    // name.
    const struct {
        QLabel* len;
        QLabel* csEprom;
        QLabel* cs;
        QLabel* name;
        uint32_t record;
        uint32_t nameRecord;
    } images[] = {
        {setup->LabelTestLen, setup->LabelTestPoCsEprom, setup->LabelTestPoCs, setup->LabelTestFileName, 8,
         32},
        {setup->LabelMainLen, setup->LabelMainPoCsEprom, setup->LabelMainPoCs, setup->LabelMainFileName, 12,
         64},
        {setup->LabelAuxLen, setup->LabelAuxPoCsEprom, setup->LabelAuxPoCs, setup->LabelAuxFileName, 16, 96},
    };
    for (const auto& image : images) {
        const Bytes record = Eeprom(image.record, 4);
        // The record holds the page count and then the checksum, each as two bytes low first. The
        // length label shows pages * 256 in six hex digits.
        const unsigned pages = record[0] | record[1] << 8;
        const unsigned checksum = record[2] | record[3] << 8;
        EXPECT_EQ(image.len->text(), Hex(pages * 256, 6));
        EXPECT_EQ(image.csEprom->text(), Hex(checksum, 4));
        const Bytes name = Eeprom(image.nameRecord, 32);
        // A first name byte of 0xFF marks an image without a stored name. The label then shows "-"
        // and the sum comparison is skipped.
        if (name[0] == 0xFF) {
            EXPECT_EQ(image.name->text(), "-");
            continue;
        }
        // The name is read as text up to its first zero byte.
        EXPECT_EQ(image.name->text().toStdString(), std::string(reinterpret_cast<const char*>(name.data())));
        EXPECT_EQ(image.cs->text(), Hex(checksum, 4)) << "the stand's own sum agrees with its record";
    }
    EXPECT_EQ(setup->LabelTestLen->text(), "0x000400") << "600 bytes are stored as 1024";
    EXPECT_EQ(setup->LabelTestFileName->text(), "board_test_firmware.hex");
}

TEST_F(SetupDialog, ClosingStoresPointCountAutoPrintAndPosition) {
    OpenConnected();
    TFormSetup* setup = OpenSetup();
    // 5 is accepted as is, with no lower bound applied here.
    setup->EditPointCount->setText("5");
    setup->CheckBoxAutoPrint->setChecked(true);
    setup->move(40, 50);
    CloseSetup();
    EXPECT_EQ(window->PointCount, 5) << "not limited here";
    EXPECT_TRUE(window->CheckBoxAuto->isChecked());
    const auto saved = Saved();
    EXPECT_EQ(saved->ReadInteger("SETUP", "PointCount", 0), 5);
    EXPECT_EQ(saved->ReadString("SETUP", "AutoPrint", ""), "1");
    // The window's position is kept in its own FormSetup section and read back when it opens
    // again.
    EXPECT_TRUE(saved->SectionExists("FormSetup"));

    // Reopened where it was left.
    setup = OpenSetup();
    EXPECT_EQ(setup->EditPointCount->text(), "5");
    EXPECT_EQ(setup->pos(), QPoint(40, 50));
}

TEST_F(SetupDialog, EscapeClosesAndTheMainWindowClosesAnOpenOne) {
    OpenConnected();
    TFormSetup* setup = OpenSetup();
    // Escape on any field closes the window, and the main window drops its pointer to it.
    QTest::keyClick(setup->EditTcpAdr, Qt::Key_Escape);
    EXPECT_EQ(window->FormSetup, nullptr);
    // Pending deferred deletes are flushed so the closed window is gone before the next one opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    setup = OpenSetup();
    setup->EditPointCount->setText("77");
    // Closing the main window also closes the open settings window, which saves its fields on the
    // way.
    window->close();
    EXPECT_EQ(window->FormSetup, nullptr);
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "PointCount", 0), 77);
}

TEST_F(SetupDialog, KitNumberLogAndSkinTakeEffectAtOnce) {
    OpenConnected();
    TFormSetup* setup = OpenSetup();
    setup->EditNComp->clear();
    // Each keystroke is applied at once, so after the third the number is 123 everywhere.
    QTest::keyClicks(setup->EditNComp, "123");
    EXPECT_EQ(window->GetNComp(), 123);
    // The number is shown zero-padded to six digits.
    EXPECT_EQ(window->LabelNK->text(), "НК: 000123");
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "NComp", 0), 123) << "saved at once";
    window->SetNComp(124); // a board's labels printed meanwhile
    // Showing the page reads the number again, so a change made elsewhere while the window is open
    // appears.
    setup->PageControl1->setCurrentWidget(setup->TabSheetCompl);
    EXPECT_EQ(setup->EditNComp->text(), "124");

    // The log box is applied and stored in the in-memory settings as soon as it is clicked.
    setup->CheckBoxUseLog->click();
    EXPECT_TRUE(window->Log);
    EXPECT_TRUE(ReadBool(*IniFile, Keys::Log));

    QListWidget* skins = setup->SkinSelector;
    ASSERT_GE(skins->count(), 2);
    EXPECT_EQ(skins->currentItem()->text().toStdString(), window->SkinName());
    // Choosing a row switches the window's skin at once. The choice reaches the file when the main
    // window closes.
    skins->setCurrentRow(2);
    const std::string chosen = skins->item(2)->text().toStdString();
    EXPECT_EQ(window->SkinName(), chosen);
    window->close();
    EXPECT_EQ(ReadText(*Saved(), Keys::SkinName), chosen);
}

} // namespace
} // namespace kelvo::test
