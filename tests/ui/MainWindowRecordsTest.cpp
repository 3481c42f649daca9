// The main window's kit records against the simulated stand: the records a
// programming fault, a failed test and a passed board give; a board seen
// twice; the factory database away and back; the server dialog; the shift
// report; two running copies on one data folder.
#include "labels/LABEL_REPORT_LIST.h"
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/Fr3Writer.h"
#include "records/CentralStore.h"
#include "records/HostLookup.h"
#include "records/IsoTime.h"
#include "records/PgTestServer.h"
#include "records/RecordSamples.h"
#include "records/ScopedLocale.h"
#include "records/ShiftTimes.h"
#include "settings/NumberText.h"
#include "ui/DemoLabels.h"
#include "ui/WindowFixture.h"
#include "ui/records/TFormRecordsSetup.h"
#include "ui/records/TFormShiftReport.h"
#include "ui/records/WindowRecords.h"
#include "worker/VoltText.h"

#include <QAction>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableWidget>

#include "support/WaitUntil.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Drives the main window against a simulated stand and checks the kit records it keeps in the data
// folder's record store and, when a records URL is set, in a PostgreSQL database. The fixture's
// helpers push the simulator through states and stages and pump the event loop until the window
// shows each one. A record check right after a helper therefore sees the step that wrote it.
// LocalRecords, LocalWaiting and CentralRecords open a new store or connection on every call, so
// polls see writes made by the window, by other processes or by the sender. The last test runs two
// program processes on one data folder instead of a window.
extern char** environ;

namespace kelvo::test {
namespace {

// Reads the host name into a zeroed buffer but passes one byte less than its size, so the last
// byte stays zero and the string ends even if the name is cut. Each record's host field must match
// it.
std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// Copies every record of the data folder's record file into a vector. If the file does not open,
// the vector comes back empty, so a poll for a count just keeps waiting.
std::vector<KitRecord> LocalRecords(const std::string& dataDir) {
    RecordStore store;
    std::vector<KitRecord> records;
    if (!store.Open(dataDir + kRecordsFileName, false, nullptr))
        return records;
    store.ForEach(
        {},
        [&](const KitRecord& r) {
            records.push_back(r);
            return true;
        },
        nullptr);
    return records;
}

// Counts the records still waiting in the data folder's store. -1 means the store did not open, so
// a wait for zero never ends on a file that could not be read.
int64_t LocalWaiting(const std::string& dataDir) {
    RecordStore store;
    int64_t n = -1;
    if (store.Open(dataDir + kRecordsFileName, false, nullptr))
        store.CountWaiting(n, nullptr);
    return n;
}

// Reads every record from the server at url within PgDeadline(30000). The result of ForEach is not
// checked, so an unreachable server gives whatever was collected, often nothing, and callers poll
// until the vector matches.
std::vector<KitRecord> CentralRecords(const std::string& url) {
    CentralStore central(url);
    std::vector<KitRecord> records;
    central.ForEach(
        {}, PgDeadline(30000),
        [&](const KitRecord& r) {
            records.push_back(r);
            return true;
        },
        nullptr);
    return records;
}

// Shift starts that put now an hour into a twelve-hour shift: a run that
// crosses a real shift change (08:00, 20:00) counts what it counted before.
std::string ShiftsAroundNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Adds 23 hours to now's minute of the day, which is one hour back. At 14:30 that is 870 +
    // 1380 = 2250, and modulo 1440 gives 810, which is 13:30. The second start is 810 + 720 = 1530
    // % 1440 = 90, which is 01:30.
    const int start = (local.tm_hour * 60 + local.tm_min + 23 * 60) % (24 * 60);
    return ShiftStartText(start) + "," + ShiftStartText((start + 12 * 60) % (24 * 60));
}

// Adds to WindowFixture the settings the tests write before OpenWindow and the simulator sequences
// they repeat. Each sequence waits until the window has shown its end, so the checks that follow
// see the step done.
class MainWindowRecords : public WindowFixture {
protected:
    // Tests call this before OpenWindow, so the window starts with that server.
    void UseServer(const std::string& url) { WriteText(Ini(), Keys::RecordsUrl, url); }
    // Sets up demo labels for the ini file in the temporary folder, so a passed board's labels
    // print and its record ends with label "printed". If setup fails, the test stops with the
    // error text.
    void PrepareLabels() {
        std::string error;
        ASSERT_TRUE(PrepareDemoLabels(dir.Path(), dir.Path() + "labels", dir.File(IniName()), &error))
            << error;
    }
    // Read back from disk on every call, not from the window, so each check sees what was stored.
    std::vector<KitRecord> Records() const { return LocalRecords(dir.Path()); }

    void StartTest() {
        // Stage 1 and state 20 are where every test and pass sequence starts. The wait makes sure
        // the window took in the start, which is what later gives each record its duration.
        sim->SetStage(1);
        sim->SetState(20);
        ASSERT_TRUE(WaitState(20));
    }
    // A passed test up to its IMEI's arrival and print; newImei false: the
    // stand reads the same board's IMEI again.
    std::string PassBoard(bool newImei = true) {
        StartTest();
        // Each stage must appear in LastStatus[2] before the next one is set, so the window sees
        // every stage and not just the last.
        for (uint8_t stage : {3, 7, 10}) {
            sim->SetStage(stage);
            EXPECT_TRUE(PumpUntil([&] { return window->LastStatus[2] == stage; }));
        }
        // Chosen before state 31, so the IMEI the window will show is known in advance. With
        // newImei false, the previous board's IMEI is read again, which the duplicate tests need.
        const std::string imei = newImei ? sim->NewImei() : sim->Imei();
        // Snapshot of the window's write counter taken before the pass, so the wait below counts
        // only the writes this pass causes.
        const int written = window->Records->Written();
        sim->SetState(31);
        // The pass, its IMEI and its labels: three writes of one record.
        EXPECT_TRUE(PumpUntil([&] { return window->Records->Written() >= written + 2; }));
        // Waiting for the IMEI line also means the window has taken in the IMEI before the caller
        // looks at the record.
        EXPECT_TRUE(PumpUntil([&] { return window->LabelIMEI->text().toStdString() == "IMEI: " + imei; }));
        return imei;
    }
    void FailTest(uint32_t mask) {
        StartTest();
        // The mask is set before state 26 so the failed record carries it. Bit i gives code
        // E(i+1), so (1<<0)|(1<<5) reads "E1 E6".
        sim->SetFaultMask(mask);
        sim->SetState(26);
        ASSERT_TRUE(WaitState(26));
    }
    // The text of the records panel, whose pending count the server tests poll.
    QString Panel() const { return window->Records->Panel()->text(); }
};

// Three steps must give exactly three records, in order: a programming fault in state 1, a test
// failed in state 26 and a board passed in state 31. Each record carries the currents set before
// its step, the stand number and version the window shows, this host, copy 0, a duration and a
// time ParseIsoTime accepts.
TEST_F(MainWindowRecords, ProgrammingFaultFailedTestAndPassedBoardGiveExactlyTheirRecords) {
    PrepareLabels();
    // NComp 41 becomes the passed board's kit "000041": six digits with leading zeros.
    WriteInt(Ini(), Keys::NComp, 41);
    sim->SetState(255);
    // Each step gets its own pair of currents (450/51, then 130/52, then 30/53), so the table can
    // tell which record took which pair.
    sim->SetCurrents(450, 51);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));

    sim->SetState(0);
    ASSERT_TRUE(WaitState(0));
    sim->SetState(1);
    ASSERT_TRUE(WaitState(1));
    // On disk by the time the window has shown the state.
    ASSERT_EQ(Records().size(), 1u);

    sim->SetCurrents(130, 52);
    FailTest((1u << 0) | (1u << 5));
    ASSERT_EQ(Records().size(), 2u);

    sim->SetCurrents(30, 53);
    const std::string imei = PassBoard();
    // The passed record is written more than once. The check waits until the third record's label
    // reads "printed", its last version.
    ASSERT_TRUE(PumpUntil([&] { return Records().size() == 3 && Records()[2].label == "printed"; }));

    const std::vector<KitRecord> r = Records();
    const std::string stand = window->LabelStendNum->text().toStdString();
    const std::string version = window->LabelVerPO->text().toStdString();
    struct Expected {
        const char* kind;
        const char* result;
        int state;
        std::string failures, imei, kit, label;
        int current, current0;
    };
    const Expected expected[] = {{"program", "failed", 1, "Большой ток", "", "", "", 450, 51},
                                 {"test", "failed", 26, "E1 E6", "", "", "", 130, 52},
                                 {"test", "passed", 31, "", imei, "000041", "printed", 30, 53}};
    // The set must end with three distinct ids: each step created a new record instead of
    // rewriting an earlier one.
    std::set<std::string> ids;
    for (size_t i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(r[i].kind, e.kind) << i;
        EXPECT_EQ(r[i].result, e.result) << i;
        EXPECT_EQ(r[i].state, e.state) << i;
        EXPECT_EQ(r[i].failures, e.failures) << i;
        EXPECT_EQ(r[i].imei, e.imei) << i;
        EXPECT_EQ(r[i].kit, e.kit) << i;
        EXPECT_EQ(r[i].label, e.label) << i;
        EXPECT_EQ(r[i].currentMa, e.current) << i;
        EXPECT_EQ(r[i].current0Ma, e.current0) << i;
        EXPECT_EQ(std::to_string(r[i].stand), stand) << i;
        EXPECT_EQ(r[i].standVersion, version) << i;
        EXPECT_EQ(r[i].copy, 0) << i;
        EXPECT_EQ(r[i].host, HostName()) << i;
        ASSERT_TRUE(r[i].durationS) << i << ": the start was seen";
        EXPECT_GE(*r[i].durationS, 0.0) << i;
        int64_t ms = 0;
        EXPECT_TRUE(ParseIsoTime(r[i].time, ms)) << r[i].time;
        ids.insert(r[i].id);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_TRUE(window->Records->Panel()->isHidden()) << "no server, nothing waits for one";
}

// The program is closed and started again while the stand shows the end of
// a step: the new window sees that state first and must not record the step
// a second time.
TEST_F(MainWindowRecords, RestartWhileTheStandSitsInAFinalStateRecordsNoStepTwice) {
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    FailTest(1);
    ASSERT_EQ(Records().size(), 1u);
    // Closes and destroys the window, then opens a new one on the same stand and data folder. It
    // waits until the new window shows the state and has gone on polling, so any record it would
    // wrongly add is already on disk.
    const auto restart = [&](int state) {
        window->close();
        window.reset();
        OpenWindow();
        ASSERT_TRUE(WaitState(state));
        ASSERT_TRUE(WaitRecords(3)) << "the window went on polling the stand in that state";
    };
    // The stand still sits in the failed state 26. The new window sees it first and must not add a
    // second failed record.
    restart(26);
    EXPECT_EQ(Records().size(), 1u);

    const std::string imei = PassBoard();
    ASSERT_TRUE(PumpUntil([&] { return Records().size() == 2 && Records()[1].imei == imei; }));
    // All records are kept and compared whole after the restart, so not even one field of the
    // passed record may change.
    const std::vector<KitRecord> before = Records();
    restart(31);
    // The window reads the IMEI again in state 31; it completes no record.
    ASSERT_TRUE(PumpUntil([&] { return window->LabelIMEI->text().toStdString() == "IMEI: " + imei; }));
    // Written belongs to the new window, so 0 means the restarted window rewrote nothing.
    EXPECT_EQ(window->Records->Written(), 0);
    EXPECT_EQ(Records(), before);

    // The next step after the restart is recorded as usual.
    FailTest(1u << 2);
    EXPECT_EQ(Records().size(), 3u);
}

// A Kelvo.db that some other program left in the data folder: not a byte of
// it changes, the operator is told once which file the records go to, and
// every record of the shift is there.
TEST_F(MainWindowRecords, ForeignKelvoDbIsLeftAloneAndTheShiftIsRecordedBesideIt) {
    // A text file that is not a record store, under the name Kelvo.db. Its content is compared
    // byte for byte once the window is gone.
    ASSERT_TRUE(dir.WriteFile("Kelvo.db", "serial;result\n0001;ok\n"));
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    FailTest(1);
    FailTest(1u << 3);
    const std::string fresh = dir.File("Kelvo-1.db");
    // The window writes to Kelvo-1.db in the same folder instead.
    EXPECT_EQ(window->Records->DbPath(), fresh);
    // Counts the messages that name both files. Two failed tests must give exactly one such
    // notice, not one per record.
    int told = 0;
    for (const std::string& line : Messages())
        if (line.find(dir.File("Kelvo.db")) != std::string::npos && line.find(fresh) != std::string::npos)
            ++told;
    EXPECT_EQ(told, 1);
    window->close();
    window.reset();
    EXPECT_EQ(dir.ReadFile("Kelvo.db"), "serial;result\n0001;ok\n");
    RecordStore store;
    // Opened read-only so the check leaves the new store as it is. Both failed tests must be in
    // it.
    ASSERT_TRUE(store.OpenReadOnly(fresh, nullptr));
    int records = 0;
    store.ForEach(
        {},
        [&](const KitRecord&) {
            ++records;
            return true;
        },
        nullptr);
    EXPECT_EQ(records, 2);
}

TEST_F(MainWindowRecords, LabelThatFailsIsRecordedWithItsReason) {
    const std::string file = dir.File("Этикетка 1.fr3");
    std::string error;
    ASSERT_TRUE(WriteFr3File(file, DefaultLabelLayout(), &error)) << error;
    // A plain file named blocked. The label list sends the label's PDF output to it, so writing
    // the label cannot succeed.
    ASSERT_TRUE(dir.WriteFile("blocked", "a file where the label folder should be"));
    LABEL_REPORT_LIST list;
    list.SetEntry(file, "pdf:" + dir.File("blocked"));
    ASSERT_TRUE(list.SaveTo(dir.File(kReportsFileName)));
    // With AutoPrint on, the label is made right after the pass, and its outcome goes into the
    // record.
    WriteBool(Ini(), Keys::AutoPrint, true);
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    PassBoard();
    ASSERT_TRUE(PumpUntil([&] { return Records().size() == 1 && !Records()[0].label.empty(); }));
    const KitRecord r = Records()[0];
    // rfind from position 0 tests for a prefix. The label field must start with "failed: ", which
    // is 8 characters, and carry more text after it: the reason.
    EXPECT_EQ(r.label.rfind("failed: ", 0), 0u) << r.label;
    EXPECT_GT(r.label.size(), 8u) << "with its reason";
    EXPECT_EQ(r.kit, "000001") << "the kit number the label was to carry";
}

TEST_F(MainWindowRecords, SameImeiPassedTwiceIsPointedOutOnceOnTheSecondPass) {
    PrepareLabels();
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    // Indexes of the message lines that start with the duplicate notice, collected again on each
    // call.
    const auto duplicates = [&] {
        std::vector<int> rows;
        for (int i = 0; i < window->ListBoxMsg->count(); ++i)
            if (window->ListBoxMsg->item(i)->text().startsWith("Повторный IMEI"))
                rows.push_back(i);
        return rows;
    };
    const std::string imei = PassBoard();
    ASSERT_TRUE(PumpUntil([&] { return Records().size() == 1 && Records()[0].label == "printed"; }));
    EXPECT_TRUE(duplicates().empty());

    // False makes the stand read the first board's IMEI again.
    PassBoard(false);
    ASSERT_TRUE(PumpUntil([&] { return Records().size() == 2 && Records()[1].label == "printed"; }));
    const KitRecord first = Records()[0];
    int64_t ms = 0;
    ASSERT_TRUE(ParseIsoTime(first.time, ms));
    const std::vector<int> rows = duplicates();
    ASSERT_EQ(rows.size(), 1u);
    QListWidgetItem* line = window->ListBoxMsg->item(rows[0]);
    // The notice gives the earlier pass's time as DisplayTime shows it, its stand and its kit
    // number, all taken from the first record.
    EXPECT_EQ(line->text().toStdString(), "Повторный IMEI: " + imei + " уже проверялся " + DisplayTime(ms) +
                                              ", стенд " + std::to_string(first.stand) + ", НК 000001");
    EXPECT_EQ(line->foreground().color(), QColor(0xC0, 0x00, 0x00)) << "it stands out";
    EXPECT_TRUE(line->font().bold());
    // The notice must sit directly below the IMEI line of the second pass.
    EXPECT_EQ(window->ListBoxMsg->item(rows[0] - 1)->text().toStdString(), "IMEI: " + imei);
    EXPECT_EQ(Records()[1].kit, "000002") << "printing went on";
}

TEST_F(MainWindowRecords, BoardKnownOnlyToTheFactoryDatabaseIsPointedOut) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase db;
    // Drawn from the simulator before the window exists, so PassBoard(false) later makes the stand
    // read this very IMEI.
    const std::string imei = sim->NewImei();
    // A record of stand 7 with kit 000900 is put on the server before the window opens, so only
    // the server knows this IMEI. The local store is empty.
    KitRecord elsewhere = SampleRecord(0);
    elsewhere.imei = imei;
    elsewhere.stand = 7;
    elsewhere.kit = "000900";
    {
        CentralStore central(db.Url());
        ASSERT_TRUE(central.Upsert({elsewhere}, PgDeadline(30000), nullptr));
    }
    UseServer(db.Url());
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    PassBoard(false);
    int64_t ms = 0;
    ASSERT_TRUE(ParseIsoTime(elsewhere.time, ms));
    const std::string line =
        "Повторный IMEI: " + imei + " уже проверялся " + DisplayTime(ms) + ", стенд 7, НК 000900";
    // The answer comes from the server's thread; a loaded machine may miss
    // the 300 ms, so the question is asked again until it answers in time.
    ASSERT_TRUE(PumpUntil(
        [&] {
            const std::vector<std::string> m = Messages();
            if (std::find(m.begin(), m.end(), line) != m.end())
                return true;
            // Asks again only when no lookup is pending, so questions never pile up while one is
            // still out.
            if (window->Records->LookupsPending() == 0)
                window->Records->ImeiRead(imei);
            return false;
        },
        std::chrono::seconds(60)));
}

TEST_F(MainWindowRecords, ServerAwayWhileBoardsAreTestedGetsEveryRecordOnceWhenItIsBack) {
    KELVO_SKIP_WITHOUT_PG();
    // A server this test stops and starts, kept apart from PgTestDatabase.
    PgPrivateServer server;
    ASSERT_TRUE(server.Started());
    PrepareLabels();
    UseServer(server.Url());
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    // With a URL set, the panel is shown.
    EXPECT_FALSE(window->Records->Panel()->isHidden());

    PassBoard();
    FailTest(1u << 3);
    // Two records are sent and none waits before the server goes away.
    ASSERT_TRUE(PumpUntil([&] { return Panel() == "Ожидают отправки: 0" && Records().size() == 2; },
                          std::chrono::seconds(60)));
    ASSERT_TRUE(
        PumpUntil([&] { return CentralRecords(server.Url()).size() == 2; }, std::chrono::seconds(60)));

    // While the server is stopped, three more steps are recorded locally. Each pass is written
    // several times, so the server must later take each id once, in its newest version.
    ASSERT_TRUE(server.Stop());
    PassBoard();
    FailTest(1u << 9);
    PassBoard();
    ASSERT_TRUE(PumpUntil([&] { return Records().size() == 5 && Records()[4].label == "printed"; }));
    // The panel must show a count other than zero and other than the text with "…", meaning
    // records now wait for the server.
    ASSERT_TRUE(
        PumpUntil([&] { return Panel() != "Ожидают отправки: 0" && Panel() != "Ожидают отправки: …"; },
                  std::chrono::seconds(60)));
    EXPECT_TRUE(
        PumpUntil([&] { return !window->Records->SenderStatus().error.empty(); }, std::chrono::seconds(60)));

    ASSERT_TRUE(server.Start());
    // After the restart, everything that waited is sent within 120 seconds.
    ASSERT_TRUE(PumpUntil([&] { return Panel() == "Ожидают отправки: 0"; }, std::chrono::seconds(120)));
    std::vector<KitRecord> central = CentralRecords(server.Url());
    EXPECT_EQ(central, Records()) << "every record once, in its last version";
    // 5 distinct ids: the two from before the outage plus the three made during it.
    EXPECT_EQ(PgCount(server.Url(), "SELECT count(DISTINCT id) FROM kit_records"), 5);
}

// A line PC runs ru_RU.UTF-8: the window's numbers for the server must not
// take its decimal comma, or not one record would arrive.
TEST_F(MainWindowRecords, UnderTheLinePcLocaleEveryRecordArrivesOnceWithItsDuration) {
    KELVO_SKIP_WITHOUT_PG();
    KELVO_UNDER_LINE_PC_LOCALE(russian);
    PgTestDatabase db;
    PrepareLabels();
    UseServer(db.Url());
    // The current shift then holds this run's records, and the shift report below counts exactly
    // them.
    WriteText(Ini(), Keys::RecordsShifts, ShiftsAroundNow());
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    // States 0 then 19 add a programming record before the boards. That makes four records in all,
    // three of them tests.
    sim->SetState(0);
    ASSERT_TRUE(WaitState(0));
    sim->SetState(19);
    ASSERT_TRUE(WaitState(19));
    PassBoard();
    FailTest(1u << 4);
    PassBoard();
    ASSERT_TRUE(PumpUntil([&] { return Records().size() == 4 && Records()[3].label == "printed"; }));
    // The last version sent too (the panel may still show the count from
    // before the labels' write).
    const std::vector<KitRecord> local = Records();
    // Compared whole, so the server must hold each record in the version the local store holds.
    EXPECT_TRUE(PumpUntil([&] { return CentralRecords(db.Url()) == local; }, std::chrono::seconds(60)))
        << window->Records->SenderStatus().error;
    EXPECT_EQ(CentralRecords(db.Url()), local);
    EXPECT_EQ(db.Count("SELECT count(*) FROM kit_records"), 4);
    for (const KitRecord& r : local) {
        ASSERT_TRUE(r.durationS) << r.id;
        // The server's own text of duration_s must equal the local duration written with one
        // decimal. A number sent with the wrong decimal mark would show up here.
        const PgRows duration =
            db.Query("SELECT duration_s::text FROM kit_records WHERE id = '" + r.id + "'");
        EXPECT_EQ(duration.Text(0, 0), FixedText(*r.durationS, 1));
    }
    // The shift report counts the server's records and writes the rate as
    // the desktop writes decimals.
    window->mShiftReport->trigger();
    TFormShiftReport* report = window->ShiftReport;
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !report->Busy() && report->Stats().tests.total == 3; }));
    // Row 0 counts the tests: 2 passed of 3 is 66.67 %, which this locale writes as "66,7" with
    // one decimal.
    EXPECT_EQ(report->TableSummary->item(0, 3)->text(), "66,7");
    EXPECT_EQ(report->TableSummary->item(1, 3)->text(), "100,0");
}

TEST_F(MainWindowRecords, ARecordTheServerRefusesIsSetAsideCountedAndTheOthersArrive) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase db;
    {
        CentralStore central(db.Url());
        // Ready is awaited first, so kit_records exists for the constraint added next.
        ASSERT_TRUE(central.Ready(PgDeadline(30000), nullptr));
    }
    // From now on the server refuses any record whose failures are exactly E4, which bit 3 gives.
    db.Query("ALTER TABLE kit_records ADD CONSTRAINT no_e4 CHECK (failures <> 'E4')");
    PrepareLabels();
    UseServer(db.Url());
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    // Of these four records only the E4 failure is refused. The E6 failure and both passes must
    // arrive.
    PassBoard();
    FailTest(1u << 3);
    FailTest(1u << 5);
    PassBoard();
    ASSERT_TRUE(PumpUntil([&] { return Records().size() == 4 && Records()[3].label == "printed"; }));
    // Nothing waits and one record is counted as rejected: the refused record is set aside and no
    // longer counted as waiting.
    ASSERT_TRUE(PumpUntil(
        [&] { return Panel() == "Ожидают отправки: 0" && window->Records->SenderStatus().rejected == 1; },
        std::chrono::seconds(60)))
        << Panel().toStdString();
    EXPECT_TRUE(
        PumpUntil([&] { return db.Count("SELECT count(*) FROM kit_records WHERE label = 'printed'") == 2; },
                  std::chrono::seconds(60)))
        << "both passed boards in their last version";
    // 3 of the 4 local records are on the server.
    EXPECT_EQ(db.Count("SELECT count(*) FROM kit_records"), 3);
    EXPECT_TRUE(PumpUntil([&] {
        return window->Records->Panel()->toolTip().indexOf("Отклонены сервером: 1") != -1;
    })) << window->Records->Panel()->toolTip().toStdString();
    bool shown = false;
    // WhenModal registers the handler before trigger opens the modal dialog. shown is checked
    // right after trigger, once Cancel has closed the dialog.
    WhenModal([&](QWidget* w) {
        auto* dialog = static_cast<TFormRecordsSetup*>(w);
        EXPECT_TRUE(PumpUntil([&] { return dialog->LabelRejected->isVisible(); }));
        EXPECT_TRUE(dialog->LabelRejected->text().startsWith("Отклонены сервером: 1"))
            << dialog->LabelRejected->text().toStdString();
        shown = true;
        dialog->ButtonCancel->click();
    });
    window->mRecordsServer->trigger();
    EXPECT_TRUE(shown);
}

// The password of a Url typed wrong (libpq repeats such a string in its
// error) shows nowhere: status bar, dialog, shift report, logs.
TEST_F(MainWindowRecords, APasswordInAMistypedUrlIsShownNowhere) {
    const std::string password = "Sekret42";
    // The '[' before the host is never closed and the port is 1, so this URL cannot connect.
    const std::string url = "postgresql://kelvo:" + password + "@[127.0.0.1:1/kelvo";
    UseServer(url);
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    FailTest(1);
    const auto tip = [&] { return window->Records->Panel()->toolTip().toStdString(); };
    ASSERT_TRUE(
        PumpUntil([&] { return tip().find("недоступен") != std::string::npos; }, std::chrono::seconds(60)));
    // The tooltip shows the URL with the password replaced by three stars.
    EXPECT_NE(tip().find("postgresql://kelvo:***@["), std::string::npos) << tip();
    EXPECT_EQ(tip().find(password), std::string::npos) << tip();

    window->mShiftReport->trigger();
    TFormShiftReport* report = window->ShiftReport;
    ASSERT_TRUE(PumpUntil([&] { return !report->Busy() && report->Answers() > 0; }));
    EXPECT_EQ(report->LabelSource->text().indexOf(QString::fromStdString(password)), -1)
        << report->LabelSource->text().toStdString();
    report->close();

    bool checked = false;
    WhenModal([&](QWidget* w) {
        auto* dialog = static_cast<TFormRecordsSetup*>(w);
        // The dialog shows the masked URL. Pressing OK without editing must keep the real
        // password, as the saved setting shows below.
        EXPECT_EQ(dialog->EditUrl->text().toStdString(), "postgresql://kelvo:***@[127.0.0.1:1/kelvo");
        dialog->ButtonTest->click();
        EXPECT_TRUE(PumpUntil([&] { return !dialog->Checking(); }));
        EXPECT_TRUE(dialog->LabelTest->text().startsWith("Нет соединения: "));
        EXPECT_EQ(dialog->LabelTest->text().indexOf(QString::fromStdString(password)), -1)
            << dialog->LabelTest->text().toStdString();
        checked = true;
        dialog->ButtonOk->click();
    });
    window->mRecordsServer->trigger();
    EXPECT_TRUE(checked);
    EXPECT_EQ(ReadText(*Saved(), Keys::RecordsUrl), url) << "the stars stand for the password kept";

    for (const std::string& line : Messages())
        EXPECT_EQ(line.find(password), std::string::npos) << line;
    window->close();
    window.reset();
    // Searches every regular file in the data folder except the .ini files, which must keep the
    // password because the URL is saved there. The length test keeps substr off names shorter than
    // four characters.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || (name.size() >= 4 && name.substr(name.size() - 4) == ".ini"))
            continue;
        EXPECT_EQ(dir.ReadFile(name).find(password), std::string::npos) << name;
    }
}

TEST_F(MainWindowRecords, ServerDialogChecksTheConnectionAndKeepsTheUrl) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase db;
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    FailTest(1);
    const std::string away = "postgresql://kelvo@127.0.0.1:1/kelvo";
    bool checked = false;
    WhenModal([&](QWidget* w) {
        auto* dialog = static_cast<TFormRecordsSetup*>(w);
        // No URL is set yet, so the field starts empty and the failed test's record waits, marked
        // as having no server.
        EXPECT_EQ(dialog->EditUrl->text(), "");
        EXPECT_TRUE(PumpUntil([&] {
            return dialog->LabelWaiting->text() == "Ожидают отправки: 1 (сервер не задан)";
        })) << dialog->LabelWaiting->text().toStdString();
        // Port 1 on localhost, where the check cannot connect, so the failure text is shown.
        dialog->EditUrl->setText(QString::fromStdString(away));
        dialog->ButtonTest->click();
        EXPECT_TRUE(PumpUntil([&] { return !dialog->Checking(); }));
        EXPECT_TRUE(dialog->LabelTest->text().startsWith("Нет соединения: "))
            << dialog->LabelTest->text().toStdString();
        dialog->EditUrl->setText(QString::fromStdString(db.Url()));
        dialog->ButtonTest->click();
        EXPECT_TRUE(PumpUntil([&] { return !dialog->Checking(); }));
        EXPECT_EQ(dialog->LabelTest->text(), "Соединение установлено");
        EXPECT_EQ(db.Count("SELECT count(*) FROM pg_tables WHERE tablename IN ('kit_records', "
                           "'schema_migrations')"),
                  0)
            << "the check only checks";
        EXPECT_TRUE(PumpUntil([&] { return dialog->LabelWaiting->text() == "Ожидают отправки: 1"; }))
            << "the record written before there was a server waits for it";
        checked = true;
        dialog->ButtonOk->click();
    });
    window->mRecordsServer->trigger();
    EXPECT_TRUE(checked);
    EXPECT_EQ(window->Records->Url(), db.Url());
    EXPECT_EQ(ReadText(*Saved(), Keys::RecordsUrl), db.Url()) << "saved at once";
    EXPECT_FALSE(window->Records->Panel()->isHidden());
    ASSERT_TRUE(PumpUntil([&] { return Panel() == "Ожидают отправки: 0"; }, std::chrono::seconds(60)));
    EXPECT_EQ(db.Count("SELECT count(*) FROM kit_records"), 1);

    // Behind the settings password: refused, nothing changes.
    WriteText(*IniFile, Keys::Password, "secret");
    WhenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    window->mRecordsServerClick();
    EXPECT_EQ(window->Records->Url(), db.Url());
}

TEST_F(MainWindowRecords, ShiftReportCountsTheShiftAndFollowsNewRecords) {
    PrepareLabels();
    WriteText(Ini(), Keys::RecordsShifts, ShiftsAroundNow());
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    PassBoard();
    // Bits 5 and 6 give E6 and E7.
    FailTest((1u << 5) | (1u << 6));
    // 0 then 19 add a programming record, so the report counts one program beside two tests.
    sim->SetState(0);
    ASSERT_TRUE(WaitState(0));
    sim->SetState(19);
    ASSERT_TRUE(WaitState(19));

    window->mShiftReport->trigger();
    TFormShiftReport* report = window->ShiftReport;
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    EXPECT_EQ(report->ComboSource->currentIndex(), 0) << "no server: this PC";
    ASSERT_TRUE(PumpUntil([&] { return !report->Busy() && report->Stats().tests.total == 2; }))
        << report->Stats().tests.total << " from " << report->SelectedRange().fromMs << " to "
        << report->SelectedRange().toMs << " now " << NowMs() << " shifts " << ShiftsAroundNow();
    EXPECT_EQ(report->Stats().tests.passed, 1);
    EXPECT_EQ(report->Stats().programs.total, 1);
    // 1 passed of 2 is 50 %, written with the locale's decimal separator because this test sets no
    // locale.
    EXPECT_EQ(report->TableSummary->item(0, 3)->text().toStdString(), "50" + LocaleDecimalSeparator() + "0");
    ASSERT_EQ(report->Stats().failures.size(), 2u);
    EXPECT_EQ(report->Stats().failures[0].code, "E6");
    EXPECT_EQ(report->Stats().failures[1].code, "E7");
    // The shift picked must contain now.
    const TimeRange shift = report->SelectedRange();
    EXPECT_LE(shift.fromMs, NowMs());
    EXPECT_GT(shift.toMs, NowMs());

    // Another E6 while the report is open. The report must refresh to three tests without being
    // reopened, and E6 with a count of 2 now leads the failures.
    FailTest(1u << 5);
    ASSERT_TRUE(PumpUntil([&] { return !report->Busy() && report->Stats().tests.total == 3; }))
        << "a new record reaches the open report";
    EXPECT_EQ(report->TableSummary->item(0, 2)->text(), "2");
    EXPECT_EQ(report->Stats().failures[0].count, 2);
    // The charts: the most frequent failure is the top bar (the last one),
    // and the hours' bars hold every test.
    auto* failures = qobject_cast<QHorizontalBarSeries*>(report->ChartFailures->chart()->series().value(0));
    ASSERT_NE(failures, nullptr);
    const QBarSet* failureBars = failures->barSets().value(0);
    ASSERT_EQ(failureBars->count(), 2);
    // Bars run from least to most frequent, so the last bar, E6 with 2, is drawn on top.
    EXPECT_EQ(failureBars->at(0), 1);
    EXPECT_EQ(failureBars->at(1), 2);
    auto* hours = qobject_cast<QStackedBarSeries*>(report->ChartHours->chart()->series().value(0));
    ASSERT_NE(hours, nullptr);
    double inHours = 0;
    for (const QBarSet* set : hours->barSets())
        for (int i = 0; i < set->count(); ++i)
            inHours += set->at(i);
    // The hour bars add up to the three tests. The programming record is not among them.
    EXPECT_EQ(inHours, 3);

    // A day's 24 hours: every other one named, none cut to "…".
    const int answers = report->Answers();
    // Index 2 is the day's range. Answers grows with each answer, so waiting for it to pass the
    // old value waits for the new query's result.
    report->ComboRange->setCurrentIndex(2);
    ASSERT_TRUE(PumpUntil([&] { return !report->Busy() && report->Answers() > answers; }));
    auto* hourNames =
        qobject_cast<QCategoryAxis*>(report->ChartHours->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(hourNames, nullptr);
    const QStringList named = hourNames->categoriesLabels();
    ASSERT_FALSE(named.isEmpty());
    // At most 12 labels for 24 hours, the first one "00".
    EXPECT_LE(named.size(), 12);
    EXPECT_EQ(named.first(), "00");

    report->ComboRange->setCurrentIndex(1); // the shift before: empty
    ASSERT_TRUE(PumpUntil([&] { return !report->Busy() && report->Stats().tests.total == 0; }));
    // Triggering the item again must bring back the report that is already open.
    window->mShiftReport->trigger();
    EXPECT_EQ(window->ShiftReport, report) << "one report window";
}

TEST_F(MainWindowRecords, ShiftReportReadsTheFactoryAndFallsBackToThisPc) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase db;
    {
        // Two tests of another stand this shift.
        CentralStore central(db.Url());
        // Dated one and two seconds back, so they fall in the current shift that ShiftsAroundNow
        // sets.
        KitRecord a = SampleRecord(0), b = SampleRecord(2);
        a.time = LocalIsoTime(NowMs() - 1000);
        b.time = LocalIsoTime(NowMs() - 2000);
        a.stand = b.stand = 9;
        ASSERT_TRUE(central.Upsert({a, b}, PgDeadline(30000), nullptr));
    }
    UseServer(db.Url());
    WriteText(Ini(), Keys::RecordsShifts, ShiftsAroundNow());
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    // This PC adds one failed test and sends it. The factory then holds 3 tests, while this PC
    // alone holds 1.
    FailTest(1u << 5);
    ASSERT_TRUE(PumpUntil([&] { return Panel() == "Ожидают отправки: 0"; }, std::chrono::seconds(60)));

    window->mShiftReportClick();
    TFormShiftReport* report = window->ShiftReport;
    EXPECT_EQ(report->ComboSource->currentIndex(), 1) << "the factory when there is a server";
    ASSERT_TRUE(PumpUntil([&] { return !report->Busy() && report->Stats().tests.total == 3; }));
    EXPECT_EQ(report->LabelSource->text(), "Источник: все стенды (сервер записей)");

    // An unreachable URL: the report falls back to this PC's store and counts only its own record.
    report->SetUrl("postgresql://kelvo@127.0.0.1:1/kelvo");
    ASSERT_TRUE(PumpUntil([&] { return !report->Busy() && report->Stats().tests.total == 1; }));
    EXPECT_NE(report->LabelSource->text().indexOf("показаны записи этого ПК"), -1)
        << report->LabelSource->text().toStdString();
}

// The factory database's host name takes 5 s to look up (a name server that
// does not answer): the window goes on and every stop of a records thread
// (a Url change, the shift report's close, the window's close) ends at once.
TEST_F(MainWindowRecords, SlowHostNameLookupNeverHoldsTheWindow) {
    // Every host lookup now blocks for 5 seconds and then fails with an error.
    SetHostResolver([](const std::string& host, std::vector<std::string>&, std::string& error) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        error = "no such host " + host;
        return false;
    });
    // The destructor puts the normal resolver back even when an ASSERT returns early.
    struct Restore {
        ~Restore() { SetHostResolver({}); }
    } restore;
    using Clock = std::chrono::steady_clock;
    const auto msSince = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    };
    constexpr long long kClearlyBounded = 1500; // far under the 5 s, far over the load's share
    UseServer("postgresql://kelvo@slow.line.test/kelvo");
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    PassBoard();
    // The board's IMEI is asked of the factory: given up after 300 ms.
    auto t = Clock::now();
    // LookupsPending reaching zero means the IMEI question was given up. This must happen long
    // before the 5 s lookup would end.
    ASSERT_TRUE(PumpUntil([&] { return window->Records->LookupsPending() == 0; }));
    const long long imeiMs = msSince(t);
    EXPECT_LT(imeiMs, kClearlyBounded);

    // The sender is looking the name up for the waiting record.
    ASSERT_TRUE(PumpUntil([&] { return window->Records->SenderStatus().waiting == 1; }));
    t = Clock::now();
    // Port 5433 makes this a different URL from the one in use.
    window->Records->SetUrl("postgresql://kelvo@slow.line.test:5433/kelvo");
    const long long urlMs = msSince(t);
    EXPECT_LT(urlMs, kClearlyBounded);

    // The server dialog closed while its check looks the name up.
    long long dialogMs = -1;
    WhenModal([&](QWidget* w) {
        auto* dialog = static_cast<TFormRecordsSetup*>(w);
        dialog->EditUrl->setText("postgresql://kelvo@slow.line.test:5434/kelvo");
        dialog->ButtonTest->click();
        // Checking is true right after the click, so Cancel lands while the check's lookup is
        // running.
        ASSERT_TRUE(dialog->Checking());
        const auto closing = Clock::now();
        dialog->ButtonCancel->click();
        dialogMs = msSince(closing);
    });
    t = Clock::now();
    window->mRecordsServerClick();
    const long long dialogGoneMs = msSince(t);
    EXPECT_GE(dialogMs, 0);
    EXPECT_LT(dialogGoneMs, kClearlyBounded);

    window->mShiftReportClick();
    // A QPointer becomes null once the report is destroyed, which is how the end of its close is
    // seen.
    QPointer<TFormShiftReport> report = window->ShiftReport;
    ASSERT_TRUE(report);
    ASSERT_EQ(report->ComboSource->currentIndex(), 1);
    ASSERT_TRUE(report->Busy()) << "asking the factory";
    t = Clock::now();
    report->close();
    ASSERT_TRUE(PumpUntil([&] { return report.isNull(); }));
    const long long reportMs = msSince(t);
    EXPECT_LT(reportMs, kClearlyBounded);

    t = Clock::now();
    window->close();
    window.reset();
    const long long closeMs = msSince(t);
    EXPECT_LT(closeMs, kClearlyBounded);
    // Prints the measured times to the log. Only the expectations above decide the outcome.
    std::printf("with a 5 s lookup: IMEI question given up after %lld ms; Url change %lld ms, server dialog "
                "open, check and close %lld ms, shift report close %lld ms, window close %lld ms\n",
                imeiMs, urlMs, dialogGoneMs, reportMs, closeMs);
}

// The axis labels are whole counts ("%d"): a tick between whole numbers
// would show a count the bars do not have (0, 1, 2 … 9, 11 for eleven tests).
TEST(ShiftReportScale, TicksFallOnWholeCountsAndTheLongestBarFits) {
    // most is the longest bar, top is the axis end, and step is the tick spacing.
    struct Case {
        int most, top, step;
    };
    // For example, 11 gives top 12 in steps of 2 (6 ticks), 23 gives 25 in steps of 5, and 4321
    // gives 4500 in steps of 500 (9 ticks). Even 0 gets an axis up to 1.
    const Case cases[] = {{0, 1, 1},   {1, 1, 1},     {7, 7, 1},      {10, 10, 1},      {11, 12, 2},
                          {23, 25, 5}, {99, 100, 10}, {101, 120, 20}, {4321, 4500, 500}};
    for (const Case& c : cases) {
        const CountScale scale = CountScaleFor(c.most);
        EXPECT_EQ(scale.top, c.top) << c.most;
        EXPECT_EQ(scale.step, c.step) << c.most;
        // Every case must keep two rules: the top is a whole number of steps, and there are at
        // most 10 of them.
        EXPECT_EQ(scale.top % scale.step, 0) << c.most;
        EXPECT_LE(scale.top / scale.step, 10) << c.most;
    }
}

// Two copies of the program, each with a cycling stand of its own, on one
// data folder and one factory database.
TEST(RunningCopies, BothWriteToTheOneDatabaseAndEveryRecordReachesTheServer) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase db;
    TempDir dir;
    std::vector<std::unique_ptr<StandSimulator>> sims;
    // Each copy gets a simulator of its own, cycling through steps, with a different seed.
    for (int copy = 0; copy < 2; ++copy) {
        SimOptions options;
        // Port 0 is given, and the port in use is read back with Port() for the copy's ini.
        options.port = 0;
        options.scenario = "cycle";
        options.timeScale = 2.0;
        options.seed = 10 + copy;
        sims.push_back(std::make_unique<StandSimulator>(options));
        std::string error;
        ASSERT_TRUE(sims.back()->Start(&error)) << error;
        // A separate settings file for each copy, named by InstanceFileName. It points that copy
        // at its own simulator over TCP and at the shared database.
        TFastIniFile ini(dir.File(InstanceFileName("Kelvo", ".ini", copy)));
        WriteBool(ini, Keys::UseTcp, true);
        WriteText(ini, Keys::TcpAdr, "127.0.0.1");
        WriteInt(ini, Keys::TcpPort, sims.back()->Port());
        WriteText(ini, Keys::RecordsUrl, db.Url());
        ASSERT_TRUE(ini.Save());
    }
    std::vector<pid_t> programs;
    // envp holds pointers into env's strings, so env must outlive the spawns. The list ends with a
    // null pointer, as posix_spawn requires.
    std::vector<std::string> env = ProgramEnvironment();
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (int copy = 0; copy < 2; ++copy) {
        // The second starts once the first holds copy 0.
        if (copy == 1) {
            ASSERT_TRUE(
                WaitUntil([&] { return !LocalRecords(dir.Path()).empty(); }, std::chrono::seconds(60)));
        }
        std::string program = KELVO_PROGRAM, flag = "--data-dir", path = dir.Path();
        char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);
        programs.push_back(pid);
    }
    // The set of copy numbers found in the shared local store. Seeing both 0 and 1 shows that both
    // processes write to the one file.
    const auto copies = [&] {
        std::set<int> seen;
        for (const KitRecord& r : LocalRecords(dir.Path()))
            seen.insert(r.copy);
        return seen;
    };
    EXPECT_TRUE(WaitUntil([&] { return copies() == std::set<int>{0, 1}; }, std::chrono::seconds(120)));
    for (auto& sim : sims)
        sim->Stop(); // no more steps: what is written can all be sent
    // With the stands stopped, the waiting count can reach zero and stay there.
    EXPECT_TRUE(WaitUntil([&] { return LocalWaiting(dir.Path()) == 0; }, std::chrono::seconds(120)));
    for (pid_t pid : programs) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Two copies may end steps in the same millisecond: the databases break
    // such ties differently (row order, id), so the records are compared by id.
    const auto byId = [](std::vector<KitRecord> records) {
        std::sort(records.begin(), records.end(),
                  [](const KitRecord& a, const KitRecord& b) { return a.id < b.id; });
        return records;
    };
    // The server and the local store must hold the same set of records.
    EXPECT_EQ(byId(CentralRecords(db.Url())), byId(LocalRecords(dir.Path())));
    std::string error;
    RecordStore store;
    ASSERT_TRUE(store.Open(dir.File(kRecordsFileName), false, &error)) << error;
    // The store written by two processes at once must still pass its integrity check.
    EXPECT_TRUE(store.CheckIntegrity(&error)) << error;
}

} // namespace
} // namespace kelvo::test
