// The main window's row of stand_status against the simulated stand and a real
// PostgreSQL server: the row follows the stand's state, board and counters;
// the heartbeat keeps it fresh; a server away holds nothing up and is written
// to again once it is back.
#include "records/PgTestServer.h"
#include "ui/WindowFixture.h"
#include "worker/StandVocabulary.h"

#include <QLabel>

#include <chrono>
#include <thread>

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

class MainWindowStandStatus : public WindowFixture {
protected:
    void UseServer(const std::string& url) {
        url_ = url;
        WriteText(Ini(), Keys::RecordsUrl, url);
    }

    // The columns of this window's row as texts; empty without a row (or a server).
    std::vector<std::string> Row(const std::string& columns) {
        std::vector<std::string> values;
        if (!conn_.IsOpen() && !conn_.Connect(url_, PgDeadline(2000), nullptr))
            return values;
        PgRows rows;
        if (!conn_.Exec("SELECT " + columns + " FROM stand_status WHERE copy = $1",
                        {std::to_string(instance)}, PgDeadline(2000), &rows, nullptr)) {
            conn_.Close();
            return values;
        }
        for (int c = 0; rows.Count() == 1 && rows.Value(0, c); ++c)
            values.push_back(rows.Text(0, c));
        return values;
    }
    // Pumps the window's events until the row's columns read as expected,
    // looking at the server every 100 ms.
    bool RowBecomes(const std::string& columns, const std::vector<std::string>& expected,
                    std::chrono::milliseconds timeout = 20s) {
        auto next = std::chrono::steady_clock::now();
        const bool ok = PumpUntil(
            [&] {
                if (std::chrono::steady_clock::now() < next)
                    return false;
                next = std::chrono::steady_clock::now() + 100ms;
                last_ = Row(columns);
                return last_ == expected;
            },
            timeout);
        if (!ok) {
            std::string seen;
            for (const std::string& v : last_)
                seen += "'" + v + "' ";
            ADD_FAILURE() << columns << " last read as: " << seen;
        }
        return ok;
    }

    std::string url_;
    PgConnection conn_;
    std::vector<std::string> last_;
};

TEST_F(MainWindowStandStatus, RowFollowsTheStandItsBoardsAndTheDaysCounts) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase db;
    instance = 2;
    UseServer(db.Url());
    WriteInt(Ini(), Keys::NComp, 41);
    sim->SetState(255);
    sim->SetCurrents(450, 51);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));

    // The stand's facts and the images it stores, read from it at the start.
    ASSERT_TRUE(RowBecomes(
        "link, stand, stand_version, state, state_text, stage, current_ma, current0_ma, kit,"
        " kelvo_version <> '', fw_test_file, fw_test_length, fw_test_checksum ~ '^[0-9A-F]{4}$',"
        " fw_main_file, fw_main_length, fw_boot_file, fw_boot_length, fw_boot_checksum",
        {"ok", "1", window->LabelVerPO->text().toStdString(), "255", StateText(255), "0", "450", "51", "41",
         "t", "kit_test_v3.hex", "2048", "t", "kit_main_v7.hex", "4096", "", "0", ""}));

    sim->SetStage(3);
    sim->SetState(20);
    ASSERT_TRUE(RowBecomes("state, state_text, stage, stage_text", {"20", StateText(20), "3", StageText(3)}));

    // A passed board: its IMEI; and a failed test: both counted for today.
    const std::string imei = sim->NewImei();
    sim->SetStage(10);
    sim->SetState(31);
    ASSERT_TRUE(RowBecomes("state, imei, passed_today, failed_today", {"31", imei, "1", "0"}));
    sim->SetState(20);
    ASSERT_TRUE(WaitState(20));
    EXPECT_TRUE(RowBecomes("imei", {imei})) << "a starting test keeps the last board's IMEI";
    sim->SetState(26);
    ASSERT_TRUE(RowBecomes("state, passed_today, failed_today", {"26", "1", "1"}));

    // The kit number as the window will print it next.
    window->SetNComp(77);
    EXPECT_TRUE(RowBecomes("kit", {"77"}));

    // No good reply: the link is lost, the last state stays.
    sim->InjectFault({FaultKind::NoReply, 'S', 0, 1.0});
    EXPECT_TRUE(RowBecomes("link, state", {"lost", "26"}));
    sim->ClearFaults();
    EXPECT_TRUE(RowBecomes("link", {"ok"}));
}

TEST_F(MainWindowStandStatus, HeartbeatKeepsTheRowFreshWhileNothingChanges) {
    KELVO_SKIP_WITHOUT_PG();
    PgTestDatabase db;
    UseServer(db.Url());
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(RowBecomes("state", {"255"}));
    const std::string first = Row("updated_at")[0];
    EXPECT_TRUE(RowBecomes("updated_at > '" + first + "'::timestamptz, state", {"t", "255"}));
}

TEST_F(MainWindowStandStatus, ServerAwayHoldsNothingUpAndGetsTheNewestStateWhenBack) {
    KELVO_SKIP_WITHOUT_PG();
    PgPrivateServer server;
    ASSERT_TRUE(server.Started());
    UseServer(server.Url());
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(RowBecomes("state", {"255"}));

    ASSERT_TRUE(server.Stop());
    conn_.Close();
    // The window goes on with every poll and state while the server is away.
    for (int state : {20, 26, 20, 31}) {
        sim->SetState(static_cast<uint8_t>(state));
        ASSERT_TRUE(WaitState(state));
        ASSERT_TRUE(WaitRecords(3));
    }
    ASSERT_TRUE(PumpUntil([&] { return !window->StatusWriter->GetReport().reached; }));
    const int64_t written = window->StatusWriter->GetReport().written;

    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(RowBecomes("state", {"31"}, 60s));
    // One write for the newest state, none for those the server missed
    // (the heartbeat may add one meanwhile).
    EXPECT_LE(window->StatusWriter->GetReport().written, written + 2);
}

} // namespace
} // namespace kelvo::test
