// Window positions through the settings file, kept on the desktop.
#include "ui/labels/WindowGeometry.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(KeepOnDesktop, MovesOnlyTheAxisThatLeftTheDesktop) {
    const QRect desktop(0, 0, 1920, 1080);
    EXPECT_EQ(KeepOnDesktop({100, 200}, desktop), QPoint(100, 200));
    // x 1920 equals left plus width, so it lies outside and resets to 0, while 1919 and 1079 stay.
    // An axis off the desktop goes to its left or top edge even when it lay past the bottom, so y
    // 5000 becomes 0.
    EXPECT_EQ(KeepOnDesktop({1920, 200}, desktop), QPoint(0, 200)) << "the right edge is outside";
    EXPECT_EQ(KeepOnDesktop({1919, 1079}, desktop), QPoint(1919, 1079));
    EXPECT_EQ(KeepOnDesktop({-5, 200}, desktop), QPoint(0, 200));
    EXPECT_EQ(KeepOnDesktop({100, -1}, desktop), QPoint(100, 0));
    EXPECT_EQ(KeepOnDesktop({100, 5000}, desktop), QPoint(100, 0));
    const QRect twoScreens(-1280, 0, 1280 + 1920, 1080);
    // The left edge here is -1280, so x -1000 is still on the desktop.
    EXPECT_EQ(KeepOnDesktop({-1000, 10}, twoScreens), QPoint(-1000, 10));
}

TEST(WindowPos, StoredBeyondTheDesktopComesBackWithLeftZero) {
    test::EnsureApplication();
    test::TempDir dir;
    SetDataDir(dir.Path());
    // RestoreWindowPos reads the values written through IniFile here, and SaveWindowPos writes
    // back into the same open file before CloseIniFile.
    OpenIniFile("Kelvo.ini");
    IniFile->WriteInteger("Probe", "Left", 100000);
    IniFile->WriteInteger("Probe", "Top", 20);
    IniFile->WriteInteger("Probe", "Width", 300);
    IniFile->WriteInteger("Probe", "Height", 200);
    QWidget w;
    RestoreWindowPos(&w, "Probe");
    EXPECT_EQ(w.x(), 0);
    EXPECT_EQ(w.y(), 20);
    EXPECT_EQ(w.width(), 300);
    EXPECT_EQ(w.height(), 200);

    w.move(40, 50);
    w.resize(310, 220);
    SaveWindowPos(&w, "Probe");
    EXPECT_EQ(IniFile->ReadInteger("Probe", "Left", -1), 40);
    EXPECT_EQ(IniFile->ReadInteger("Probe", "Height", -1), 220);
    CloseIniFile();
}

} // namespace
} // namespace kelvo
