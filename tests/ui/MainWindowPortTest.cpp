// The main window on a serial port that another program holds: the status
// bar shows the device and the remedy in full, the message list the whole
// explanation, once; the stand is polled once the port is free.
#include "StandSimulator.h"
#include "link/COM.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"
#include "ui/main/TFormObdTest.h"

#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kelvo::test {
namespace {

// contains() gives a bool that adds as 0 or 1, so a line counts once however often part appears in
// it.
int MessagesWith(const QListWidget* list, const QString& part) {
    int n = 0;
    for (int i = 0; i < list->count(); ++i)
        n += list->item(i)->text().contains(part);
    return n;
}

// A COM object in this same process opens the port before the window starts, so the window's first
// attempt finds the port busy and its message names this test's own pid.
TEST(MainWindowPort, HeldSerialPortIsExplainedUntilItIsFree) {
    EnsureApplication();
    TempDir dir;
    dir.MakeDir("ports");
    SimOptions options;
    options.transport = SimTransport::Pty;
    options.linkPath = dir.File("ports/COM7");
    StandSimulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    {
        TFastIniFile ini(dir.File("Kelvo.ini"));
        WriteBool(ini, Keys::UseTcp, false);
        WriteInt(ini, Keys::ComPort, 7);
        ASSERT_TRUE(ini.Save());
    }
    COM holder;
    holder.dataDir = dir.Path();
    holder.SetPort(6);
    ASSERT_TRUE(holder.Open());
    SetDataDir(dir.Path());
    SetInstanceNumber(0);
    auto window = std::make_unique<TFormObdTest>();
    window->show();

    // The port is named both by its COM number and by the simulator's pty slave path.
    const QString port = QString::fromStdString("COM7 (" + sim.SlavePath() + ")");
    const QString brief = port + " занят другой программой: закройте её";
    QLabel* status = window->StatusPanels[0];
    ASSERT_TRUE(PumpUntil([&] { return status->text() == brief; })) << status->text().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return MessagesWith(window->ListBoxMsg, "Порт " + port) == 1; }));
    const QString message = window->ListBoxMsg->item(window->ListBoxMsg->count() - 1)->text();
    EXPECT_TRUE(message.startsWith("Порт " + port + " занят другой программой (")) << message.toStdString();
    EXPECT_TRUE(message.contains(QString("(pid %1)").arg(getpid()))) << message.toStdString();
    EXPECT_TRUE(message.contains("Закройте её")) << message.toStdString();
    // The selected row is the last one, so the newest message is the one in view.
    EXPECT_EQ(window->ListBoxMsg->currentRow(), window->ListBoxMsg->count() - 1);
    // Polled because the status label may be resized after its text is set.
    ASSERT_TRUE(PumpUntil([&] { return status->width() >= status->fontMetrics().horizontalAdvance(brief); }))
        << "the status bar shows the whole text, not " << status->width() << " pixels of it";

    // Closing the holder frees the port; the stand then answers, and the count staying at 1 shows
    // that the busy message was not added again.
    holder.Close();
    ASSERT_TRUE(PumpUntil([&] { return window->StatusPanels[1]->text() == "Стенд: OK"; }));
    EXPECT_EQ(status->text(), "Порт: OK...");
    EXPECT_EQ(MessagesWith(window->ListBoxMsg, "Порт " + port), 1);
    window->close();
    window.reset();
    sim.Stop();
}

} // namespace
} // namespace kelvo::test
