#pragma once
// A data folder, a simulated stand on loopback TCP and the real main window
// whose settings point at it.
#include "StandSimulator.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"
#include "ui/main/TFormObdTest.h"

#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace kelvo::test {

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        SimOptions options;
        options.port = 0;
        options.scenario = "idle";
        options.faultDelayMs = faultDelayMs;
        sim = std::make_unique<StandSimulator>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
    }

    void TearDown() override {
        if (window)
            window->close();
        window.reset();
        sim->Stop();
    }

    std::string IniName() const { return InstanceFileName("Kelvo", ".ini", instance); }

    // Settings written before the window opens.
    TFastIniFile& Ini() {
        if (!ini)
            ini = std::make_unique<TFastIniFile>(dir.File(IniName()));
        return *ini;
    }

    // activate: wait until the window is active (events run meanwhile).
    void OpenWindow(bool activate = true) {
        SetDataDir(dir.Path());
        SetInstanceNumber(instance);
        WriteBool(Ini(), Keys::UseTcp, true);
        WriteText(Ini(), Keys::TcpAdr, "127.0.0.1");
        WriteInt(Ini(), Keys::TcpPort, sim->Port());
        // The stand answers from another thread: on a loaded machine its reply
        // may come far later than the program's 200 ms default allows. A test
        // about the time-out sets its own.
        if (Ini().ReadString(Keys::TimeOut.section, Keys::TimeOut.key, "").empty())
            WriteInt(Ini(), Keys::TimeOut, kAnswerMs);
        ASSERT_TRUE(Ini().Save());
        ini.reset();
        window = std::make_unique<TFormObdTest>();
        window->show();
        if (!activate)
            return;
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    bool WaitState(int state) {
        return PumpUntil([&] { return window->LastState == static_cast<uint32_t>(state); });
    }
    bool WaitRecords(int count) {
        const int target = window->StatusRecordCount() + count;
        return PumpUntil([&] { return window->StatusRecordCount() >= target; });
    }

    std::vector<std::string> Messages() const {
        std::vector<std::string> lines;
        for (int i = 0; i < window->ListBoxMsg->count(); ++i)
            lines.push_back(window->ListBoxMsg->item(i)->text().toStdString());
        return lines;
    }
    // Messages with their "hh:mm:ss  " stamp replaced by "*".
    std::vector<std::string> Unstamped() const {
        static const std::regex stamp("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]  ");
        std::vector<std::string> lines;
        for (const std::string& line : Messages())
            lines.push_back(std::regex_search(line, stamp) ? "*" + line.substr(10) : line);
        return lines;
    }
    std::vector<std::string> History() const {
        return LogTexts(dir.File(InstanceFileName("History", ".log", instance)));
    }
    // The settings file as the window left it on disk.
    std::unique_ptr<TFastIniFile> Saved() const {
        return std::make_unique<TFastIniFile>(dir.File(IniName()));
    }

    static constexpr int kAnswerMs = 2000;

    int instance = 0;
    int faultDelayMs = 5500;
    TempDir dir;
    std::unique_ptr<StandSimulator> sim;
    std::unique_ptr<TFastIniFile> ini;
    std::unique_ptr<TFormObdTest> window;
};

} // namespace kelvo::test
