// What must never be lost or repeated: a kit number printed twice (a print
// inside a print, a close during a print, a number that could not be saved),
// a count lost to a kill, and a board's IMEI that is not one.
#include "labels/LabelTools.h"
#include "support/WaitUntil.h"
#include "support/WithoutFileRights.h"
#include "ui/DemoLabels.h"
#include "ui/SignalCloser.h"
#include "ui/WindowFixture.h"
#include "worker/TASK.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

namespace kelvo::test {
namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

class KitNumber : public WindowFixture {
protected:
    std::string LabelFolder() const { return dir.Path() + "labels"; }

    // A default template printed as PDF files into LabelFolder(), automatic printing on.
    void PrepareLabels() {
        std::string error;
        ASSERT_TRUE(PrepareDemoLabels(dir.Path(), LabelFolder(), dir.File(IniName()), &error)) << error;
    }

    size_t Pdfs() const {
        std::error_code ec;
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(LabelFolder(), ec))
            count += entry.path().extension() == ".pdf" ? 1 : 0;
        return count;
    }

    void OpenIdleWindow(int32_t kitNumber) {
        WriteInt(Ini(), Keys::NComp, kitNumber);
        sim->SetState(255);
        OpenWindow();
        ASSERT_TRUE(WaitState(255));
    }

    // Runs `act` once the print has begun, inside its event loop.
    void DuringThePrint(std::function<void()> act) {
        auto* timer = new QTimer(window.get());
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, window.get(), [this, timer, act = std::move(act)] {
            if (!window->Printing())
                return;
            timer->stop();
            timer->deleteLater();
            act();
        });
        timer->start();
    }
};

// The board's IMEI is read while the operator's print runs: its labels wait
// for that print and get the next number.
TEST_F(KitNumber, ImeiArrivingDuringAManualPrintGetsTheNextNumber) {
    PrepareLabels();
    OpenIdleWindow(41);
    const std::string first = "358476114357612";
    window->SetImei(first);
    window->PrintPending = true;
    const std::string second = sim->NewImei();
    bool waited = false;
    bool printCommandsOff = false;
    DuringThePrint([&] {
        printCommandsOff = !window->ButtonPrint->isEnabled() && !window->mPrint->isEnabled();
        window->Worker()->tasks.QueueTask(taskReadImei);
        // The worker's call comes and is held back until the print is over.
        waited = PumpUntil([&] { return window->WorkerCallsWaiting(); });
    });
    window->mPrintClick();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(printCommandsOff) << "F5 and the button are off while labels print";
    ASSERT_TRUE(PumpUntil([&] { return window->GetNComp() == 43; }));
    EXPECT_EQ(History(), (Lines{"Запуск приложения", "Печать этикеток IMEI: " + first + " НК: 000041",
                                "IMEI: " + second, "Печать этикеток IMEI: " + second + " НК: 000042"}));
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "NComp", -1), 43);
    EXPECT_TRUE(PumpUntil([&] { return Pdfs() == 2; }));
    EXPECT_TRUE(window->ButtonPrint->isEnabled());
}

// SIGTERM during a print: the print ends and its number is saved, then the
// window closes in the normal order.
TEST_F(KitNumber, TerminationDuringAPrintLetsItFinishAndSave) {
    PrepareLabels();
    OpenIdleWindow(41);
    SignalCloser closer([this](int) { window->RequestClose(); });
    ASSERT_TRUE(closer.Installed());
    bool visibleAfterSignal = false;
    DuringThePrint([&] {
        std::raise(SIGTERM);
        PumpUntil([] { return false; }, std::chrono::milliseconds(200));
        visibleAfterSignal = window->isVisible();
    });
    window->mPrintClick();
    EXPECT_TRUE(visibleAfterSignal) << "the window waits for the print";
    ASSERT_TRUE(PumpUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "NComp", -1), 42);
    EXPECT_EQ(History().back(), "Печать этикеток IMEI: 000000000000000 НК: 000041");
    EXPECT_EQ(Pdfs(), 1u);
}

// A kit number that cannot be saved would be given again after a restart:
// no label is printed with it, manual or automatic, and the operator is told
// which file and why. Once the file can be written again, printing goes on
// with that number.
TEST_F(KitNumber, NumberThatCannotBeSavedPrintsNoLabelAndSaysWhy) {
    PrepareLabels();
    OpenIdleWindow(41);
    const std::string imei = "358476114357612";
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    {
        WithoutFileRights operatorAccount;
        window->mPrintClick();
        window->PrintPending = true;
        window->ShowImei(imei);
    }
    fs::permissions(dir.Path(), fs::perms::owner_all);
    const std::string refusal = "Этикетки не напечатаны: номер комплекта 000041 не удалось сохранить: файл " +
                                dir.File("Kelvo.ini") +
                                ": нет прав доступа. Печать остановлена, пока номер не удастся сохранить.";
    const Lines messages = Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), refusal), 2);
    EXPECT_EQ(Pdfs(), 0u);
    EXPECT_EQ(window->GetNComp(), 41);
    EXPECT_EQ(window->LabelNK->text(), "НК: 000041");
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "NComp", -1), 41);

    window->ShowImei(imei);
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "NComp", -1), 42);
    EXPECT_EQ(History().back(), "Печать этикеток IMEI: " + imei + " НК: 000041");
    EXPECT_TRUE(PumpUntil([&] { return Pdfs() == 1; }));
}

// Anything from the board but 15 digits is shown in one printable line and
// goes nowhere else: no label, no settings, nothing raw in the history log.
TEST_F(KitNumber, ImeiThatIsNotFifteenDigitsIsShownAsAnErrorOnly) {
    PrepareLabels();
    OpenIdleWindow(41);
    const struct {
        std::string sent;
        std::string shown;
    } cases[] = {
        {"35847611435761", "35847611435761"},        {"3584761143576123", "3584761143576123"},
        {"35847611435761\n", "35847611435761\\x0A"}, {"3584761\r\n435761", "3584761\\x0D\\x0A435761"},
        {"35847611435761A", "35847611435761A"},      {"35847611435761\xC9", "35847611435761\\xC9"},
        {"35847\\114357612", "35847\\x5C114357612"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        window->PrintPending = true;
        window->ShowImei(c.sent);
        const std::string error = "Ошибка: плата передала IMEI не из 15 цифр: \"" + c.shown + "\"";
        EXPECT_EQ(Messages().back(), error);
        EXPECT_EQ(History().back(), error);
        EXPECT_EQ(window->GetImei(), "000000000000000");
    }
    window->close();
    EXPECT_EQ(ReadText(*Saved(), Keys::IMEI), "000000000000000");
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "NComp", -1), 41);
    EXPECT_EQ(Pdfs(), 0u);
}

class Counters : public WindowFixture {};

// Every count is on disk when the state that made it is shown, and a count
// another writer of the file added meanwhile is kept, at once and at close.
TEST_F(Counters, SavedAtEveryChangeAndMergedWithTheFile) {
    WriteInt(Ini(), Keys::TestCount, 7);
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    sim->SetState(20);
    ASSERT_TRUE(WaitState(20));
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TestCount", -1), 8) << "before any close";

    {
        TFastIniFile other(dir.File(IniName()));
        other.WriteInteger("SETUP", "TestOkCount", 5);
        ASSERT_TRUE(other.Save());
    }
    sim->SetState(31);
    ASSERT_TRUE(WaitState(31));
    EXPECT_EQ(window->Counters.testOkCount, 6);
    window->close();
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TestCount", -1), 8);
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TestOkCount", -1), 6);
}

// The program itself, killed with SIGKILL right after a test ends: the count
// and the history line are both there, and the next run counts on from them.
TEST_F(Counters, KillRightAfterATestLosesNothing) {
    {
        WriteBool(Ini(), Keys::UseTcp, true);
        WriteText(Ini(), Keys::TcpAdr, "127.0.0.1");
        WriteInt(Ini(), Keys::TcpPort, sim->Port());
        ASSERT_TRUE(Ini().Save());
        ini.reset();
    }
    std::vector<std::string> env = ProgramEnvironment();
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const auto start = [&] {
        std::string program = KELVO_PROGRAM, flag = "--data-dir", path = dir.Path();
        char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);
        return pid;
    };
    const auto passed = [&] {
        const Lines lines = History();
        return std::count(lines.begin(), lines.end(), "Тестирование завершено УСПЕШНО");
    };
    const auto runTest = [&](long passedBefore) {
        sim->SetState(20);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const Lines lines = History();
                return std::count(lines.begin(), lines.end(), "Тестирование") > passedBefore;
            },
            std::chrono::seconds(60)));
        sim->SetState(31);
        EXPECT_TRUE(WaitUntil([&] { return passed() > passedBefore; }, std::chrono::seconds(60)));
    };

    sim->SetState(255);
    pid_t pid = start();
    runTest(0);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TestCount", -1), 1);
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TestOkCount", -1), 1);

    sim->SetState(255);
    pid = start();
    runTest(1);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TestCount", -1), 2);
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TestOkCount", -1), 2);
}

} // namespace
} // namespace kelvo::test
