// The small dialogs: texts, keys, results and saved positions.
#include "ui/dialogs/Dialogs.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/TFOkDialog.h"
#include "ui/dialogs/TFormAbout.h"
#include "ui/dialogs/TFormChan.h"
#include "ui/dialogs/TFormPass.h"
#include "ui/dialogs/TMessageForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Each test gets its own data folder and ini file, so saved dialog positions and passwords never
// carry over between tests.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        // The data folder is set before the ini is opened, so the ini belongs to this test's
        // folder.
        SetDataDir(dir.Path());
        OpenIniFile("Kelvo.ini");
    }
    void TearDown() override { CloseIniFile(); }

    test::TempDir dir;
};

TEST_F(Dialogs, InputTextReturnsTheTypedTextOnlyWhenConfirmed) {
    // InputText stays in its dialog until the dialog closes, so the answer has to be registered
    // before the call.
    test::WhenModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "IMEI");
        EXPECT_EQ(dialog->findChild<QLabel*>("Label1")->text(), "Введите значение IMEI (15 цифр)");
        EXPECT_EQ(dialog->findChild<QPushButton*>("sBitBtn")->text(), "    ОК");
        auto* edit = dialog->findChild<QLineEdit*>("Edit1");
        EXPECT_EQ(edit->text(), "123");
        edit->clear();
        QTest::keyClicks(edit, "4567");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // The text is both input and output: the dialog opens showing it, and it is changed only on
    // confirmation.
    std::string text = "123";
    EXPECT_TRUE(InputText(nullptr, "IMEI", "Введите значение IMEI (15 цифр)", text));
    EXPECT_EQ(text, "4567");

    test::WhenModal([](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("Edit1");
        QTest::keyClicks(edit, "edited");
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    EXPECT_FALSE(InputText(nullptr, "IMEI", "prompt", text));
    EXPECT_EQ(text, "4567") << "a cancelled input leaves the caller's text alone";
}

TEST_F(Dialogs, MessageBoxShowsLinesAndClosesOnEnterAndEscape) {
    // Each key must close the box on its own; seen shows that the box actually appeared.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        bool seen = false;
        test::WhenModal([&seen, key](QWidget* dialog) {
            seen = true;
            EXPECT_EQ(dialog->windowTitle(), "Информация");
            EXPECT_EQ(dialog->findChild<QLabel*>("Panel1")->text(), "один\nдва\nтри");
            EXPECT_EQ(dialog->findChild<QPushButton*>("sBitBtn")->text(), "  ОK");
            // The key goes to the label, so it must reach the dialog from a child that has no use
            // for it.
            QTest::keyClick(dialog->findChild<QLabel*>("Panel1"), static_cast<Qt::Key>(key));
        });
        ShowInfo(nullptr, "один\nдва\nтри", "Информация");
        EXPECT_TRUE(seen);
    }
    test::WhenModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Ошибка");
        EXPECT_EQ(dialog->findChild<QPushButton*>("sBitBtn")->text(), "  Закрыть");
        // The box is moved before it closes, so the stored Left and Top must be 33 and 44.
        dialog->move(33, 44);
        QTest::keyClick(dialog, Qt::Key_Enter);
    });
    ShowError(nullptr, "плохо");
    EXPECT_EQ(IniFile->ReadInteger(Sections::MessageForm, "Left", -1), 33);
    EXPECT_EQ(IniFile->ReadInteger(Sections::MessageForm, "Top", -1), 44);
    // A box built but not shown already takes the saved position.
    TMessageForm again(nullptr, TMessageForm::Info, "x", "y");
    EXPECT_EQ(again.pos(), QPoint(33, 44)) << "the next box opens where the last one was";
}

// A file name may hold < > &: the boxes never read their text as markup.
TEST_F(Dialogs, BoxesShowTheirTextAsPlainText) {
    // Both a tag and an entity appear, so any markup reading would change the text shown.
    const std::string text = "Файл <b>a&amp;b</b>.hex";
    const std::vector<std::function<void()>> boxes{
        [&] { ShowInfo(nullptr, text, "Внимание"); },
        [&] { ShowError(nullptr, text, "Ошибка"); },
        [&] { Confirm(nullptr, text, "Вопрос"); },
    };
    for (const auto& show : boxes) {
        bool seen = false;
        test::WhenModal([&](QWidget* dialog) {
            auto* label = dialog->findChild<QLabel*>("Panel1");
            // One of the boxes names its label sPanel1 instead of Panel1.
            if (label == nullptr)
                label = dialog->findChild<QLabel*>("sPanel1");
            ASSERT_NE(label, nullptr);
            seen = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text().toStdString(), text);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        show();
        EXPECT_TRUE(seen);
    }
}

TEST_F(Dialogs, ConfirmIsTrueOnlyForYes) {
    // Only the OK button gives true. Cancel, Escape and closing the window all give false.
    const std::vector<std::pair<std::function<void(QWidget*)>, bool>> cases{
        {[](QWidget* d) { d->findChild<QPushButton*>("sBitBtnOk")->click(); }, true},
        {[](QWidget* d) { d->findChild<QPushButton*>("sBitBtnCancel")->click(); }, false},
        {[](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {[](QWidget* d) { d->close(); }, false},
    };
    for (const auto& [answer, expected] : cases) {
        test::WhenModal(answer);
        EXPECT_EQ(Confirm(nullptr, "Продолжить?", "Вопрос"), expected);
    }
    // Shown without exec, so no modal handler is needed; reject closes it.
    TFOkDialog dialog(nullptr, "?", "Вопрос");
    dialog.resize(501, 200);
    dialog.show();
    EXPECT_EQ(dialog.findChild<QPushButton*>("sBitBtnOk")->width(), 250);
    dialog.reject();
}

TEST_F(Dialogs, PasswordClosesTheMomentItMatches) {
    WriteText(*IniFile, Keys::Password, "ab");
    TFormPass pass(nullptr);
    auto* edit = pass.findChild<QLineEdit*>("Edit1");
    EXPECT_EQ(pass.windowTitle(), "Введите пароль доступа");

    // Typing the last matching letter must close the dialog by itself, with no Return, so exec
    // returns Accepted.
    test::WhenModal([edit, &pass](QWidget*) {
        QTest::keyClicks(edit, "a");
        EXPECT_TRUE(pass.isVisible()) << "one letter of two keeps it open";
        QTest::keyClicks(edit, "b");
    });
    EXPECT_EQ(pass.exec(), QDialog::Accepted);

    test::WhenModal([edit, &pass](QWidget*) {
        // "Ab" differs from "ab" only in case, so it stays open, and Return on a wrong password
        // gives Rejected.
        QTest::keyClicks(edit, "Ab");
        EXPECT_TRUE(pass.isVisible()) << "letter case counts";
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(pass.exec(), QDialog::Rejected);
}

TEST_F(Dialogs, ChannelChoiceMapsUnlistedChannelsToTheLastLine) {
    TFormChan chan(nullptr);
    const std::vector<std::pair<int, int>> selected{{7, 0},  {8, 1},  {10, 2}, {14, 3},
                                                    {20, 4}, {31, 5}, {99, 5}};
    for (const auto& [channel, index] : selected) {
        chan.SetChannel(channel);
        EXPECT_EQ(chan.ChoiceIndex(), index) << channel;
    }
    chan.SetChannel(99);
    EXPECT_EQ(chan.Channel(), 31);
    chan.SetChannel(8);
    EXPECT_EQ(chan.Channel(), 8);
}

TEST_F(Dialogs, AboutBoxShowsTheBuildsVersion) {
    TFormAbout about(nullptr);
    // The label joins its prefix, the build's version and ".0". With an empty version only the
    // prefix is left.
    EXPECT_EQ(about.findChild<QLabel*>("LabelVer")->text().toStdString(),
              "Версия ПО:" + std::string(KELVO_VERSION) + ".0");
    TFormAbout unknown(nullptr, "");
    EXPECT_EQ(unknown.findChild<QLabel*>("LabelVer")->text(), "Версия ПО:");
}

} // namespace
} // namespace kelvo
