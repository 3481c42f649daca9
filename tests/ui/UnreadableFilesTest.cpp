// Settings and print-list files that exist but cannot be read: the operator
// is told once, naming each file and why, and neither is written over.
#include "settings/DataFolder.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"
#include "ui/main/TFormObdTest.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvo {
namespace {

TEST(UnreadableFiles, OperatorIsToldOnceAndTheFilesStay) {
    test::EnsureApplication();
    test::TempDir dir;
    // A link to itself stays unreadable even for root.
    std::filesystem::create_symlink("Kelvo.ini", dir.File("Kelvo.ini"));
    std::filesystem::create_symlink("Reports.ini", dir.File("Reports.ini"));
    // The default link is COM1: keep it off any real port.
    dir.MakeDir("ports");
    std::filesystem::create_symlink(dir.File("no-such-tty"), dir.File("ports/COM1"));
    SetDataDir(dir.Path());
    SetInstanceNumber(0);

    int boxes = 0;
    std::string text;
    test::WhenModal([&](QWidget* box) {
        ++boxes;
        EXPECT_EQ(box->windowTitle(), "Ошибка");
        text = box->findChild<QLabel*>("Panel1")->text().toStdString();
        box->close();
    });
    auto window = std::make_unique<TFormObdTest>();
    window->show();
    ASSERT_TRUE(test::PumpUntil([&] { return boxes == 1; }));
    const std::string reason = ": на месте файла символическая ссылка (по ссылкам программа не переходит) "
                               "или ссылки указывают друг на "
                               "друга. ";
    EXPECT_NE(text.find("Не удалось прочитать файл настроек " + dir.File("Kelvo.ini") + reason +
                        "Программа работает с настройками по умолчанию и не будет записывать этот файл."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Не удалось прочитать список этикеток " + dir.File("Reports.ini") + reason),
              std::string::npos)
        << text;
    EXPECT_EQ(window->ListBoxMsg->count(), 2) << "the texts stay in the message list";

    // The stand link runs on defaults meanwhile and says what it waits for.
    const std::string waiting =
        "Порт COM1 (" + dir.File("ports/COM1") + ") не найден, ожидание подключения...";
    ASSERT_TRUE(test::PumpUntil([&] { return window->StatusText(0) == waiting; }));
    window->SetNComp(5); // saves at once, as a changed kit number does
    window->close();
    window.reset();
    EXPECT_EQ(boxes, 1);
    for (const char* name : {"Kelvo.ini", "Reports.ini"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir.File(name))) << name;
        EXPECT_EQ(std::filesystem::read_symlink(dir.File(name)), name);
    }
}

} // namespace
} // namespace kelvo
