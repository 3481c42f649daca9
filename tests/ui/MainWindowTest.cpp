// The main window itself: layout, start and close, the operator's commands
// and a close asked for by a signal.
#include "ui/SignalCloser.h"
#include "ui/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include <csignal>

namespace kelvo::test {
namespace {

using Lines = std::vector<std::string>;

// Answer and Cancel set up a handler for the next modal input box, which must be in place before
// the call that opens it.
class MainWindow : public WindowFixture {
protected:
    // Answers the next input box with a text (Enter) or cancels it.
    static void Answer(const std::string& text) {
        WhenModal([text](QWidget* dialog) {
            // The input box's line edit is found by its object name "Edit1"; pressing Return
            // accepts the text typed into it.
            auto* edit = dialog->findChild<QLineEdit*>("Edit1");
            edit->setText(QString::fromStdString(text));
            QTest::keyClick(edit, Qt::Key_Return);
        });
    }
    static void Cancel() {
        WhenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    }
};

TEST_F(MainWindow, StartsWithItsLayoutCaptionsAndMenus) {
    sim->SetState(253);
    // With no events processed, every stand label still reads "---", and mSetFlag stays enabled
    // until the first record.
    OpenWindow(false); // no events yet: nothing of the stand has been shown
    EXPECT_EQ(window->windowTitle(), "Kelvo");
    for (const char* name : {"LabelStendNum", "LabelVerPO", "LabelI0", "LabelState", "LabelStage", "LabelI"})
        EXPECT_EQ(window->findChild<QLabel*>(name)->text(), "---") << name;
    for (const char* name :
         {"PanelToolBar",  "ImageLed", "ImageTest",    "sPanel1",     "sPanel2",      "ButtonPrint",
          "CheckBoxAuto",  "LabelNK",  "LabelIMEI",    "ListBoxMsg",  "Splitter1",    "Splitter2",
          "PanelGraph",    "Chart1",   "LabelGStage",  "PanelDbg",    "PanelDbgTool", "ListBoxDbg",
          "PanelProgress", "LabelMsg", "ProgressBar1", "ButtonBreak", "StatusBar1",   "Timer1"})
        EXPECT_NE(window->findChild<QObject*>(name), nullptr) << name;
    EXPECT_TRUE(window->ButtonPrint->isEnabled());
    EXPECT_EQ(window->ButtonBreak->text(), "Прервать");
    EXPECT_EQ(window->LabelNK->text(), "НК: 000001");
    EXPECT_EQ(window->LabelIMEI->text(), "IMEI: 000000000000000");
    EXPECT_TRUE(window->PanelGraph->isHidden());
    EXPECT_TRUE(window->PanelDbg->isHidden());
    EXPECT_TRUE(window->PanelProgress->isHidden());

    // Each row holds an action's object name, its caption, and its shortcut as text; an empty
    // string means the action has no shortcut.
    const std::vector<std::tuple<const char*, const char*, const char*>> actions{
        {"mBarCode", "Этикетка...", "F4"},
        {"mPrint", "Напечатать этикетку", "F5"},
        {"mDbgPanel", "Панель сообщений", "F2"},
        {"mGraphPanel", "Панель графика тока", "F3"},
        {"mAbout", "О программе", ""},
        {"mExit", "Выход", ""},
        {"pmLbClear", "Очистить", ""},
        {"pmLbCopy", "Копировать всё", ""},
        {"pmCopyMsgStr", "Копировать строку", ""},
        {"pmFont", "Размер шрифта...", ""},
        {"pmInfo", "Информация...", ""},
        {"mSetFlag", "Установить флаг тестирования", "F9"},
        {"mReset", "Сброс", "F10"},
        {"mIgnoreBat", "Игнорировать ошибку батарейки", "F11"},
        {"pmDbgClear", "Очистить", ""},
        {"pmDbgCopy", "Копировать всё", ""},
        {"pmCopyStr", "Копировать строку", ""},
    };
    for (const auto& [name, caption, shortcut] : actions) {
        auto* action = window->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->text().toStdString(), caption);
        EXPECT_EQ(action->shortcut().toString().toStdString(), shortcut);
    }
    EXPECT_TRUE(window->mSetFlag->isEnabled()) << "enabled until the first record";
    ASSERT_TRUE(WaitRecords(1));
    EXPECT_EQ(window->StatusText(0), "Порт: OK...");
    EXPECT_EQ(History(), Lines{"Запуск приложения"});
}

// The instance number is set before WindowFixture::SetUp runs, so the fixture builds its files for
// copy 1.
class SecondCopy : public WindowFixture {
protected:
    void SetUp() override {
        instance = 1;
        WindowFixture::SetUp();
    }
};

// Copy 1 adds " 1" to its caption and to its history, writes to Obd1.log, and saves its settings
// without creating Kelvo.ini.
TEST_F(SecondCopy, UsesItsOwnCaptionAndFiles) {
    OpenWindow();
    EXPECT_EQ(window->windowTitle(), "Kelvo 1");
    ASSERT_TRUE(WaitRecords(1));
    window->close();
    EXPECT_EQ(History(), Lines{"Запуск приложения 1"});
    EXPECT_TRUE(std::filesystem::exists(dir.File("Obd1.log")));
    EXPECT_TRUE(Saved()->SectionExists("FormObdTest"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Kelvo.ini")));
}

TEST_F(MainWindow, CloseWritesCountersPanelsAndPosition) {
    WriteInt(Ini(), Keys::TestCount, 7);
    WriteInt(Ini(), Keys::PanelDbgWidth, 280);
    WriteBool(Ini(), Keys::PanelDbg, true);
    Ini().WriteInteger("FormObdTest", "Left", 30);
    Ini().WriteInteger("FormObdTest", "Top", 40);
    Ini().WriteInteger("FormObdTest", "Width", 1100);
    Ini().WriteInteger("FormObdTest", "Height", 700);
    sim->SetState(255);
    OpenWindow();
    EXPECT_EQ(window->pos(), QPoint(30, 40));
    EXPECT_TRUE(window->mDbgPanel->isChecked());
    EXPECT_FALSE(window->PanelDbg->isHidden());
    // The splitter may squeeze the panel at first, so the test waits up to 2 s; on failure it
    // reports the widths involved.
    ASSERT_TRUE(PumpUntil([&] { return window->PanelDbg->width() == 280; }, std::chrono::seconds(2)))
        << window->PanelDbg->width() << " of " << window->Splitter1->width() << ", the rest at least "
        << window->PanelMain->minimumSizeHint().width();
    sim->SetState(20);
    ASSERT_TRUE(WaitState(20));
    window->move(60, 70);
    window->mGraphPanel->trigger();
    QApplication::processEvents();
    window->close();

    const auto saved = Saved();
    // The saved TestCount is 8: the 7 stored before, plus one for the move into state 20.
    EXPECT_EQ(saved->ReadInteger("SETUP", "TestCount", -1), 8);
    EXPECT_EQ(saved->ReadInteger("SETUP", "TestOkCount", -1), 0);
    EXPECT_EQ(saved->ReadInteger("SETUP", "PanelDbgWidth", -1), 280);
    EXPECT_TRUE(saved->ReadBool("SETUP", "PanelDbg", false));
    EXPECT_TRUE(saved->ReadBool("SETUP", "PanelGraph", false));
    EXPECT_EQ(saved->ReadInteger("SETUP", "PanelGraphHeight", -1), 164);
    EXPECT_EQ(saved->ReadInteger("FormObdTest", "Left", -1), 60);
    EXPECT_EQ(saved->ReadInteger("FormObdTest", "Top", -1), 70);
    EXPECT_EQ(ReadText(*saved, Keys::SkinName), "Ubuntu (внутренний)");
    // After close the window no longer has a worker.
    EXPECT_EQ(window->Worker(), nullptr) << "the worker stops first";
}

TEST_F(MainWindow, TerminationSignalClosesInTheNormalOrder) {
    sim->SetState(20);
    OpenWindow();
    ASSERT_TRUE(WaitState(20));
    // The closer only asks the window to close, so the close runs on the window thread in its
    // usual order.
    SignalCloser closer([this](int) { window->RequestClose(); });
    ASSERT_TRUE(closer.Installed());
    // A dialog's nested event loop is open when the signal comes.
    bool dialogSeen = false;
    // SIGTERM is raised from inside the info dialog, so the close request comes while the dialog's
    // nested event loop is running.
    WhenModal([&dialogSeen](QWidget*) {
        dialogSeen = true;
        std::raise(SIGTERM);
    });
    window->pmInfoClick();
    EXPECT_TRUE(dialogSeen);
    ASSERT_TRUE(PumpUntil([&] { return !window->isVisible(); }));
    // After the close the saved TestCount is 1, counting the test started by state 20.
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "TestCount", -1), 1);
    // With the closer still installed, raising SIGHUP or SIGINT after the window has closed
    // returns 0 and the test runs on.
    for (int s : {SIGHUP, SIGINT}) {
        EXPECT_EQ(std::raise(s), 0);
        QApplication::processEvents();
    }
}

TEST_F(MainWindow, ProgressPanelAndBreak) {
    OpenWindow();
    window->ShowProgress("Запись тестового ПО...", 40);
    EXPECT_FALSE(window->PanelProgress->isHidden());
    EXPECT_EQ(window->LabelMsg->text(), "Запись тестового ПО...");
    EXPECT_EQ(window->ProgressBar1->maximum(), 40);
    // The progress panel is centred across the window's width.
    EXPECT_EQ(window->PanelProgress->x(), window->width() / 2 - window->PanelProgress->width() / 2);
    // SetProgress returns true only once Break has been pressed; showing the panel again keeps the
    // request, and ShowProgress("", 0) hides the panel and clears it.
    EXPECT_FALSE(window->SetProgress(5));
    window->ButtonBreak->click();
    EXPECT_TRUE(window->SetProgress(6));
    window->ShowProgress("Следующая", 10);
    EXPECT_TRUE(window->BreakRequested) << "showing the panel keeps the request";
    window->ShowProgress("", 0);
    EXPECT_TRUE(window->PanelProgress->isHidden());
    EXPECT_FALSE(window->BreakRequested);
}

// Debug lines are dropped while the panel is hidden; once it is shown, the newest line becomes the
// current row.
TEST_F(MainWindow, DebugLinesOnlyWhileThePanelIsShown) {
    OpenWindow();
    window->AddDebugLine("hidden");
    EXPECT_EQ(window->ListBoxDbg->count(), 0);
    QTest::keyClick(window.get(), Qt::Key_F2);
    ASSERT_FALSE(window->PanelDbg->isHidden());
    window->AddDebugLine("one");
    window->AddDebugLine("two");
    EXPECT_EQ(window->ListBoxDbg->currentRow(), window->ListBoxDbg->count() - 1);
    EXPECT_EQ(window->ListBoxDbg->currentItem()->text(), "two");
    // With Debug off, DebugLine adds nothing, so "two" stays the current line.
    window->Debug = false;
    window->DebugLine("quiet");
    EXPECT_EQ(window->ListBoxDbg->currentItem()->text(), "two");
}

TEST_F(MainWindow, FontSizeIsLimitedAndStored) {
    OpenWindow();
    // Sizes are held to 8–20: typing 30 gives 20, typing 5 gives 8, and 12 is kept; both lists use
    // the new size and IniFile stores it.
    for (const auto& [typed, expected] :
         std::vector<std::pair<std::string, int>>{{"30", 20}, {"5", 8}, {"12", 12}}) {
        Answer(typed);
        window->pmFontClick();
        EXPECT_EQ(window->ListBoxMsg->font().pointSize(), expected);
        EXPECT_EQ(window->ListBoxDbg->font().pointSize(), expected);
        EXPECT_EQ(IniFile->ReadInteger("SETUP", "FontSize", -1), expected);
    }
    ASSERT_TRUE(PumpUntil([&] { return !window->FontChanged; })) << "Timer1 takes the change";
}

// An answer that is one character short brings up a second prompt with the text kept; cancelling
// that prompt leaves the default IMEI.
TEST_F(MainWindow, ImeiEntryWantsFifteenCharacters) {
    OpenWindow();
    Answer("12345678901234");
    Cancel();
    window->LabelIMEIClick();
    EXPECT_EQ(window->GetImei(), "000000000000000") << "cancelled at the second prompt";

    Answer("12345678901234");
    WhenModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->findChild<QLabel*>("Label1")->text(), "Введите 15 цифр !");
        auto* edit = dialog->findChild<QLineEdit*>("Edit1");
        EXPECT_EQ(edit->text(), "12345678901234");
        edit->setText("35847611435761X");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // The fifteen-character second answer is taken as typed and written to IniFile at once.
    QTest::mouseClick(window->LabelIMEI, Qt::LeftButton);
    EXPECT_EQ(window->LabelIMEI->text(), "IMEI: 35847611435761X");
    EXPECT_EQ(ReadText(*IniFile, Keys::IMEI), "35847611435761X");
}

// Numbers are shown padded with zeros to six places, a minus sign included: "abc" gives 0, "-5"
// gives "-00005", and a seven-digit number shows whole.
TEST_F(MainWindow, KitNumberEntryIsSavedAtOnce) {
    OpenWindow();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"abc", "НК: 000000"}, {"-5", "НК: -00005"}, {"1234567", "НК: 1234567"}, {"41", "НК: 000041"}};
    for (const auto& [typed, shown] : cases) {
        Answer(typed);
        window->LabelNKClick();
        EXPECT_EQ(window->LabelNK->text().toStdString(), shown);
    }
    // Each entry is written to the saved file at once, and the next prompt opens with the stored
    // value in plain decimal.
    EXPECT_EQ(Saved()->ReadInteger("SETUP", "NComp", -1), 41);
    WhenModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->findChild<QLineEdit*>("Edit1")->text(), "41") << "plain decimal";
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    window->LabelNKClick();
    EXPECT_EQ(window->GetNComp(), 41);
}

// Clicking the check box writes false to AutoPrint; the info box shows the stored pass count 4
// next to a total of 0.
TEST_F(MainWindow, AutoPrintBoxAndCounterBox) {
    WriteBool(Ini(), Keys::AutoPrint, true);
    WriteInt(Ini(), Keys::TestOkCount, 4);
    OpenWindow();
    EXPECT_TRUE(window->CheckBoxAuto->isChecked());
    window->CheckBoxAuto->click();
    EXPECT_FALSE(ReadBool(*IniFile, Keys::AutoPrint));
    WhenModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Информация");
        EXPECT_EQ(dialog->findChild<QLabel*>("Panel1")->text(),
                  "Выполнено тестов всего: 0\nКоличество успешных тестов: 4\n"
                  "Программирований тестовым ПО: 0\nПрограммирований основным ПО: 0");
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    window->pmInfo->trigger();
}

TEST_F(MainWindow, ListCommandsUseTheClipboard) {
    OpenWindow();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    window->pmLbClear->trigger();
    window->pmCopyMsgStr->trigger();
    // With the list just cleared, "copy line" has no current line and leaves the clipboard as it
    // was.
    EXPECT_EQ(clipboard->text(), "before") << "no selected line, nothing copied";
    window->AddMessage("first");
    window->AddMessage("second");
    window->pmCopyMsgStr->trigger();
    EXPECT_EQ(clipboard->text(), "second");
    window->pmLbCopy->trigger();
    // "Copy all" ends every line with "\r\n", the last line too; "copy line" takes the newest
    // line, which is the current one.
    EXPECT_EQ(clipboard->text(), "first\r\nsecond\r\n");
    window->pmLbClear->trigger();
    EXPECT_EQ(window->ListBoxMsg->count(), 0);
}

TEST_F(MainWindow, UartAnswersKeepTheReadsGoingUntilTheBoardIsQuiet) {
    sim->SetState(255);
    OpenWindow();
    ASSERT_TRUE(WaitState(255));
    const auto reads = [&] { return sim->Stats().byCode['$']; };
    // record[1] carries the character count and record[2] onwards the text; a count of 9 sets off
    // one more '$' read.
    UartRecord record{};
    record[1] = 9;
    record[2] = 'x';
    window->ShowUartText(record);
    ASSERT_TRUE(PumpUntil([&] { return reads() == 1; })) << "count 9 still asks again";
    EXPECT_TRUE(window->UartLine.empty());
    ASSERT_TRUE(WaitRecords(2));
    // The simulator's empty answer to that read ends the chain, so the count stays at one.
    EXPECT_EQ(reads(), 1u) << "the stand's empty answer ends the chain";
    // A record with count 0 sets off no read at all.
    record[1] = 0;
    window->ShowUartText(record);
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(reads(), 1u);
}

} // namespace
} // namespace kelvo::test
