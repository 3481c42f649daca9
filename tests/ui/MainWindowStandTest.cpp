// The main window against the simulated stand: the test cycle as the
// operator sees it, a silent stand, and a window that never waits for it.
#include "ui/WindowFixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

namespace kelvo::test {
namespace {

using Lines = std::vector<std::string>;

class MainWindowStand : public WindowFixture {};

// Before the test starts, the window is given a stand IMEI so the test can check that the start of
// a new test resets it.
TEST_F(MainWindowStand, PassedTestIsRecordedOnceAndItsImeiShown) {
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    window->SetImei("358476114357619"); // the last board's
    sim->SetStage(1);
    sim->SetState(20);
    ASSERT_TRUE(WaitState(20));
    // Entering state 20 sets both the label and GetImei back to the fifteen zeros, before any
    // board has been read.
    EXPECT_EQ(window->LabelIMEI->text(), "IMEI: 000000000000000") << "a new test forgets the last IMEI";
    EXPECT_EQ(window->GetImei(), "000000000000000");
    for (uint8_t stage : {3, 7, 10}) {
        sim->SetStage(stage);
        // LastStatus[2] holds the stage the window last polled, so each stage is seen before the
        // next one is set.
        ASSERT_TRUE(PumpUntil([&] { return window->LastStatus[2] == stage; }));
    }
    // The stage caption checked here is the one for stage 10, the last stage set in the loop
    // above.
    EXPECT_EQ(window->LabelGStage->text(), "Чтение IMEI");
    const std::string imei = sim->NewImei();
    sim->SetState(31);
    // State 31 is the passed state: the window asks the simulator for the board's IMEI and shows
    // the new number.
    ASSERT_TRUE(PumpUntil([&] { return window->LabelIMEI->text().toStdString() == "IMEI: " + imei; }));
    // Three more records go by, so a late message, a second history entry or a second IMEI read
    // would show up in the checks below.
    ASSERT_TRUE(WaitRecords(3));

    EXPECT_EQ(Unstamped(), (Lines{"*Нет действий...", "*Тестирование комплекта плат...", "*ПЛАТЫ ИСПРАВНЫ...",
                                  "IMEI: " + imei}));
    EXPECT_EQ(History(), (Lines{"Запуск приложения", "Тестирование", "Тестирование завершено УСПЕШНО",
                                "IMEI: " + imei}));
    EXPECT_EQ(window->Counters.testCount, 1);
    EXPECT_EQ(window->Counters.testOkCount, 1);
    // byCode counts the requests the simulator got for each command code; 'J' is counted here as
    // the IMEI read.
    EXPECT_EQ(sim->Stats().byCode['J'], 1u) << "one IMEI read per passed test";
    EXPECT_EQ(window->TestPicture(), 5);
    EXPECT_EQ(window->ImageTest->toolTip(), "Тестирование успешно завершено...");
    EXPECT_EQ(window->LedPicture(), 1);
    EXPECT_EQ(window->LabelState->text(), "Тест OK");
    EXPECT_EQ(window->StatusText(1), "Стенд: OK");
    // On close the in-memory IMEI is written to the saved settings, which is why the value appears
    // only after close.
    EXPECT_EQ(Saved()->ReadString("SETUP", "IMEI", ""), "")
        << "the IMEI is stored in memory, not saved at once";
    window->close();
    EXPECT_EQ(Saved()->ReadString("SETUP", "IMEI", ""), imei);
}

// Bits 0 and 5 of the fault mask turn into the two fault lines E1 and E6, one bit each, listed in
// bit order.
TEST_F(MainWindowStand, FailedSoundTestListsItsTwoFaults) {
    sim->SetState(20);
    OpenWindow();
    ASSERT_TRUE(WaitState(20));
    // A failed test clears PrintPending and reads no IMEI, as the last two checks show.
    window->PrintPending = true; // as a passed board before would have left it
    sim->SetFaultMask((1u << 0) | (1u << 5));
    sim->SetState(26);
    ASSERT_TRUE(WaitState(26));
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(Unstamped(), (Lines{"*Тестирование комплекта плат...",
                                  "*Ошибка тестирования - Плата неисправна: звуковой сигнал...",
                                  "     Ошибка: E1 - Вход", "     Ошибка: E6 - CAN"}));
    EXPECT_EQ(History(), (Lines{"Запуск приложения", "Тестирование", "Тестирование завершено с ошибкой"}));
    EXPECT_EQ(window->TestPicture(), 1);
    EXPECT_FALSE(window->PrintPending);
    EXPECT_EQ(sim->Stats().byCode['J'], 0u);
}

// With no replies the text labels read "-", the LED picture switches to 2 and the state picture
// keeps state 20's picture 3.
TEST_F(MainWindowStand, SilentStandShowsDashesAndComesBackWithoutATransition) {
    sim->SetState(20);
    OpenWindow();
    ASSERT_TRUE(WaitState(20));
    const Lines before = Messages();
    sim->InjectFault({FaultKind::NoReply, 'S', 0, 1.0});
    ASSERT_TRUE(PumpUntil([&] { return window->StatusText(1) == "Стенд: Нет ответа"; }));
    ASSERT_TRUE(PumpUntil([&] { return window->LedPicture() == 2; }));
    for (QLabel* label : {window->LabelState, window->LabelStage, window->LabelI, window->LabelI0,
                          window->LabelStendNum, window->LabelVerPO})
        EXPECT_EQ(label->text(), "-") << label->objectName().toStdString();
    EXPECT_EQ(window->ImageLed->toolTip(), "Стенд недоступен...");
    EXPECT_EQ(window->TestPicture(), 3) << "the state picture stays";
    // LastState stays 20, so when replies come back in state 20 it is no transition: no new
    // message, history entry or test count.
    EXPECT_EQ(window->LastState, 20u);

    sim->ClearFaults();
    ASSERT_TRUE(PumpUntil([&] { return window->LedPicture() == 1; }));
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(Messages(), before);
    EXPECT_EQ(window->Counters.testCount, 1);
    EXPECT_EQ(History(), (Lines{"Запуск приложения", "Тестирование"}));
    EXPECT_EQ(window->LabelState->text(), "Тест");
}

// The message log gets the state messages and fault lines only while the
// "Log" setting is on.
class MessageLog : public WindowFixture, public ::testing::WithParamInterface<bool> {};

// The test is parameterised on the Log setting; state 26 with fault bit 5 yields one fault line,
// E6.
TEST_P(MessageLog, FollowsTheLogSetting) {
    WriteBool(Ini(), Keys::Log, GetParam());
    sim->SetState(20);
    OpenWindow();
    ASSERT_TRUE(WaitState(20));
    sim->SetFaultMask(1u << 5);
    sim->SetState(26);
    ASSERT_TRUE(WaitState(26));
    window->close();
    const Lines logged = LogTexts(dir.File("Obd.log"));
    // In the log file the lines carry no leading asterisk, unlike the same messages in the message
    // list.
    if (GetParam())
        EXPECT_EQ(logged, (Lines{"Тестирование комплекта плат...",
                                 "Ошибка тестирования - Плата неисправна: звуковой сигнал...",
                                 "     Ошибка: E6 - CAN"}));
    else
        EXPECT_EQ(logged, Lines{});
    EXPECT_EQ(Unstamped().size(), 3u) << "the message list shows them either way";
}

INSTANTIATE_TEST_SUITE_P(Setting, MessageLog, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LogOn" : "LogOff"; });

// Holds one first-record case: the starting state, the messages and history expected, the passes
// counted, and how many IMEI reads the simulator should get.
struct FirstRecordCase {
    uint8_t state;
    Lines messages;
    Lines history;
    int testOkCount;
    uint64_t imeiReads;
};

void PrintTo(const FirstRecordCase& c, std::ostream* os) {
    *os << "first record in state " << static_cast<int>(c.state);
}

class FirstRecord : public WindowFixture, public ::testing::WithParamInterface<FirstRecordCase> {};

// The first record counts as a transition out of nothing, except in state 253, which adds no
// message.
TEST_P(FirstRecord, IsATransitionUnless253) {
    const FirstRecordCase& c = GetParam();
    sim->SetState(c.state);
    OpenWindow();
    ASSERT_TRUE(WaitRecords(3));
    // The IMEI read may come after the three records, so the test waits for it before comparing
    // the exact count.
    if (c.imeiReads > 0) {
        ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['J'] >= c.imeiReads; }));
    }
    EXPECT_EQ(Unstamped(), c.messages);
    EXPECT_EQ(History(), c.history);
    EXPECT_EQ(window->Counters.testOkCount, c.testOkCount);
    EXPECT_EQ(sim->Stats().byCode['J'], c.imeiReads);
}

// The three cases are 253 with no message, 255 with its idle message, and 31, which counts one
// pass, reads the IMEI once and shows the default zeros.
INSTANTIATE_TEST_SUITE_P(
    States, FirstRecord,
    ::testing::Values(FirstRecordCase{253, {}, {"Запуск приложения"}, 0, 0},
                      FirstRecordCase{255, {"*Нет действий..."}, {"Запуск приложения"}, 0, 0},
                      FirstRecordCase{
                          31,
                          {"*ПЛАТЫ ИСПРАВНЫ...", "IMEI: 000000000000000"},
                          {"Запуск приложения", "Тестирование завершено УСПЕШНО", "IMEI: 000000000000000"},
                          1,
                          1}),
    [](const auto& info) { return "State" + std::to_string(info.param.state); });

TEST_F(MainWindowStand, GraphKeepsPointCountPlusOnePoints) {
    // A PointCount of 3 is raised to 10, and the graph then keeps PointCount + 1 = 11 points,
    // dropping older ones.
    WriteInt(Ini(), Keys::PointCount, 3);
    WriteBool(Ini(), Keys::PanelGraph, true);
    sim->SetState(20);
    // 0x0123 is 291 decimal, so LabelI must read "291 mA".
    sim->SetCurrents(0x0123, 48);
    OpenWindow();
    EXPECT_EQ(window->PointCount, 10) << "below 10 reads as 10";
    ASSERT_TRUE(PumpUntil([&] { return window->GraphPointCount() == 11; }, std::chrono::seconds(30)));
    // Two more records after reaching 11 points prove the count stays at 11 and does not keep
    // growing.
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(window->GraphPointCount(), 11);
    EXPECT_EQ(window->LabelI->text(), "291 mA");

    // Hiding the graph panel stops points being added, so the count stays 11 across the next
    // records.
    window->mGraphPanel->trigger();
    ASSERT_TRUE(window->PanelGraph->isHidden());
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(window->GraphPointCount(), 11) << "no points while hidden";
}

// mSetFlag is disabled by the first record unless it is in state 32; in state 32 mReset is
// enabled.
TEST_F(MainWindowStand, BoardTextInCurrentControlMode) {
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    EXPECT_FALSE(window->mSetFlag->isEnabled()) << "disabled by the first record outside state 32";
    // The queued board text ends lines with both "\r\n" and "\n", and each becomes its own message
    // line.
    sim->QueueBoardText("GSM: registered\r\nNext line\n");
    sim->SetState(32);
    ASSERT_TRUE(WaitState(32));
    EXPECT_TRUE(window->mReset->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return Messages().size() >= 4; }));
    EXPECT_EQ(Unstamped(), (Lines{"*Нет действий...", "*Режим контроля тока - подано питание...",
                                  "GSM: registered", "Next line"}));
    // Triggering mIgnoreBat sends exactly one '@' command; leaving state 32 disables the action
    // again.
    window->mIgnoreBat->trigger();
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['@'] == 1; }));
    sim->SetState(255);
    ASSERT_TRUE(WaitState(255));
    EXPECT_FALSE(window->mIgnoreBat->isEnabled());
}

// The window thread keeps running its events while every poll waits out
// the whole time-out.
class SlowStand : public WindowFixture {
protected:
    // The delay is set before WindowFixture::SetUp runs, so the fixture's setup already has it;
    // 2200 ms is longer than the 2000 ms time-out below, so each delayed poll runs out the whole
    // time-out.
    void SetUp() override {
        faultDelayMs = 2200;
        WindowFixture::SetUp();
    }
};

TEST_F(SlowStand, WindowAnswersWhilePollsTimeOut) {
    WriteInt(Ini(), Keys::TimeOut, 2000);
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    sim->InjectFault({FaultKind::Delay, 'S', 0, 1.0});
    const int before = window->StatusRecordCount();

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    bool timedOut = false;
    QTimer tick;
    // On every tick the handler records whether the "no reply" status has shown yet and keeps the
    // longest gap between ticks.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        timedOut = timedOut || window->StatusText(1) == "Стенд: Нет ответа";
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
    });
    // The timer fires every 10 ms on the window thread, so a poll that blocked that thread would
    // show as a gap close to the 2000 ms time-out.
    tick.start(10);
    ASSERT_TRUE(
        PumpUntil([&] { return window->StatusRecordCount() >= before + 3; }, std::chrono::seconds(30)));
    tick.stop();
    // Three records with delayed polls take at least 3000 ms, which shows the delay was really in
    // effect.
    EXPECT_GE(clock.elapsed(), 3000) << "the polls really waited";
    EXPECT_TRUE(timedOut);
    EXPECT_GT(ticks, 50);
    EXPECT_LT(longestGap, 1000) << "a queued event waited for a poll";
}

} // namespace
} // namespace kelvo::test
