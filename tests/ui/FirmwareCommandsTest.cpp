// The firmware commands of the menu and the service panel against the
// simulated stand: file choices, the password, board images written and
// compared, the stand's own firmware updated, and the lessons folder.
#include "ui/ServiceFixture.h"

#include "firmware/HexDigits.h"
#include "firmware/HexText.h"
#include "settings/DataFolder.h"
#include "ui/dialogs/TMessageForm.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <thread>

namespace kelvo::test {
namespace {

using Lines = std::vector<std::string>;

class FirmwareCommands : public ServiceFixture {
protected:
    // Every modal dialog that opens while `action` runs: its title, then the
    // answer `handle` gives it (which must close it).
    Lines ModalsDuring(const std::function<void()>& action, const std::function<void(QWidget*)>& handle) {
        Lines titles;
        QPointer<QWidget> last; // a new dialog may take the place of a gone one
        QElapsedTimer answered;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible())
                return;
            if (modal != last.data()) {
                last = modal;
                answered.start();
                titles.push_back(modal->windowTitle().toStdString());
                handle(modal);
                return;
            }
            // An answer that did not close its dialog would hang the test in
            // the dialog's exec(): close it after a generous while and fail.
            if (answered.elapsed() < 30000)
                return;
            ADD_FAILURE() << "the modal dialog '" << modal->windowTitle().toStdString()
                          << "' was still open 30 s after its answer; closed it";
            answered.start();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        timer.start(5);
        action();
        return titles;
    }

    static void RejectAll(QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }

    // A stand firmware as a HEX file: 2000 bytes that name their version.
    std::string StandFirmwareFile(const char* name) {
        std::vector<uint8_t> image = PatternImage(2000);
        const std::string version = "VER=3.7";
        std::copy(version.begin(), version.end(), image.begin() + 600);
        standImage = image;
        EXPECT_TRUE(dir.WriteFile(name, ImageToHex(image)));
        return dir.File(name);
    }
    // "Файл: ..." for the file above: the image ends at 2047, the bytes
    // after the file's 2000 are 0xFF.
    std::string FileLine() const {
        std::vector<uint8_t> full = standImage;
        full.resize(2048, 0xFF);
        uint16_t sum = 0;
        for (size_t i = 520; i < full.size(); ++i)
            sum = static_cast<uint16_t>(sum + full[i]);
        return "Файл: LastAdr=07FF cs2=" + HexDigits(sum, 4);
    }

    std::vector<uint8_t> standImage;
};

// Only the writing commands ask for the password, and only the first of
// them in a run; a refused password ends the command there.
TEST_F(FirmwareCommands, PasswordGuardsTheWritingCommandsOnce) {
    WriteText(Ini(), Keys::Password, "ab");
    OpenWindow();
    const auto run = [&](QAction* action, bool typePassword) {
        return ModalsDuring([action] { action->trigger(); },
                            [typePassword](QWidget* modal) {
                                if (modal->windowTitle() == "Введите пароль доступа" && typePassword)
                                    QTest::keyClicks(modal->findChild<QLineEdit*>("Edit1"), "ab");
                                else
                                    RejectAll(modal);
                            });
    };
    const std::string password = "Введите пароль доступа";
    const std::string stand = "Выбор файла обновления ПО стенда";
    const std::string test = "Выбор файла обновления тестового ПО";
    const std::string main = "Выбор файла обновления основного ПО";
    const std::string boot = "Выбор файла обновления ПО загрузчика";

    EXPECT_EQ(run(window->mCompareTestPO, false), Lines{test});
    EXPECT_EQ(run(window->mCompareMainPO, false), Lines{main});
    EXPECT_EQ(run(window->mCompareAuxPO, false), Lines{boot});
    EXPECT_EQ(ModalsDuring([&] { Click("ButtonPO"); }, RejectAll), Lines{stand});
    for (QAction* guarded : {window->mSetup, window->mUpdatePO, window->mWriteTestPO, window->mWriteMainPO,
                             window->mWriteAuxPO, window->mPic33Config})
        EXPECT_EQ(run(guarded, false), Lines{password}) << guarded->objectName().toStdString();
    EXPECT_FALSE(window->PasswordOk);
    EXPECT_EQ(sim->Stats().byCode['e'], 0u) << "a refused password reads nothing";

    EXPECT_EQ(run(window->mWriteMainPO, true), (Lines{password, main}));
    EXPECT_TRUE(window->PasswordOk);
    EXPECT_EQ(run(window->mWriteTestPO, true), Lines{test});
    EXPECT_EQ(run(window->mWriteAuxPO, true), Lines{boot});
    EXPECT_EQ(run(window->mUpdatePO, true), Lines{stand});
    EXPECT_EQ(run(window->mSetup, true), Lines{}) << "the settings window is not modal";
}

TEST_F(FirmwareCommands, EmptyPasswordIsNeverAsked) {
    OpenWindow();
    EXPECT_EQ(ModalsDuring([&] { window->mWriteTestPO->trigger(); }, RejectAll),
              Lines{"Выбор файла обновления тестового ПО"});
    EXPECT_FALSE(window->PasswordOk);
}

// The test image written from the menu lands in the stand's AT25, and the
// compare finds it there; the chosen file is remembered at once.
TEST_F(FirmwareCommands, WriteThenCompareTheTestFirmware) {
    ASSERT_TRUE(dir.WriteFile("old.hex", kHexEnd));
    WriteText(Ini(), Keys::TestPO, dir.File("old.hex"));
    OpenWindow();
    const std::vector<uint8_t> image = PatternImage(1000);
    ASSERT_TRUE(dir.WriteFile("test fw.hex", ImageToHex(image)));
    const std::string path = dir.File("test fw.hex");

    FileDialogSeen seen;
    ChooseFile(path, &seen);
    std::string box;
    window->mWriteTestPO->trigger();
    EXPECT_EQ(seen.name, "OpenDialog2");
    EXPECT_EQ(seen.title, "Выбор файла обновления тестового ПО");
    EXPECT_EQ(seen.proposed, dir.File("old.hex"));
    EXPECT_EQ(seen.filter, "hex file (*.hex)");
    EXPECT_EQ(seen.suffix, "hex");
    EXPECT_TRUE(seen.existingOnly);
    EXPECT_EQ(window->TestPOFile, path);
    EXPECT_EQ(ReadText(*IniFile, Keys::TestPO), path) << "written to the settings at once";
    CloseBox(&box);
    ASSERT_TRUE(PumpUntil([&] { return !box.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(box, "Внимание: Тестовое ПО успешно записано...\n" + path);
    std::vector<uint8_t> stored = sim->ReadMemory(SimMemory::At25, 0, 1024);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), stored.begin()));
    EXPECT_EQ(stored[1000], 0xFF);

    ChooseFile(path, &seen);
    box.clear();
    window->mCompareTestPO->trigger();
    EXPECT_EQ(seen.proposed, path) << "the dialog starts at the file last chosen";
    CloseBox(&box);
    ASSERT_TRUE(PumpUntil([&] { return !box.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(box.rfind("Внимание: ", 0), 0u) << box;
    EXPECT_EQ(sim->Stats().byCode['P'], 4u) << "the compare writes nothing";
}

// The main firmware and the bootloader from the menu: each is written into
// its own area of the stand's AT25 and compared there, and the test
// firmware's area is left as it was.
TEST_F(FirmwareCommands, MainFirmwareAndBootloaderGoToTheirOwnAreas) {
    OpenWindow();
    const std::vector<uint8_t> testArea = sim->ReadMemory(SimMemory::At25, 0, 1536 * 256);
    struct Image {
        QAction* write;
        QAction* compare;
        const char* file;
        uint8_t mark; // sets this image apart from the other
        uint32_t firstPage;
        const char* written;
    };
    const Image images[] = {
        {window->mWriteMainPO, window->mCompareMainPO, "main.hex", 0x5A, 1536,
         "Основное ПО успешно записано...\n"},
        {window->mWriteAuxPO, window->mCompareAuxPO, "boot.hex", 0xA5, 3840,
         "Загрузчик успешно записан...\n"},
    };
    for (const Image& i : images) {
        SCOPED_TRACE(i.file);
        std::vector<uint8_t> image = PatternImage(1000);
        for (size_t k = 0; k < image.size(); k += 4)
            image[k] ^= i.mark;
        ASSERT_TRUE(dir.WriteFile(i.file, ImageToHex(image)));
        const std::string path = dir.File(i.file);

        ChooseFile(path);
        std::string box;
        i.write->trigger();
        CloseBox(&box);
        ASSERT_TRUE(PumpUntil([&] { return !box.empty(); }, std::chrono::seconds(60)));
        EXPECT_EQ(box, "Внимание: " + std::string(i.written) + path);
        const std::vector<uint8_t> stored = sim->ReadMemory(SimMemory::At25, i.firstPage * 256, 1024);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), stored.begin()));

        const uint64_t writes = sim->Stats().byCode['P'];
        ChooseFile(path);
        box.clear();
        i.compare->trigger();
        CloseBox(&box);
        ASSERT_TRUE(PumpUntil([&] { return !box.empty(); }, std::chrono::seconds(60)));
        EXPECT_EQ(box, "Внимание: ПО совпадает с файлом:\n" + path);
        EXPECT_EQ(sim->Stats().byCode['P'], writes) << "the compare writes nothing";
    }
    EXPECT_EQ(sim->ReadMemory(SimMemory::At25, 0, 1536 * 256), testArea);
}

// A stand that does not take the update: the operator gets an error box
// saying what failed, not the box of success.
TEST_F(FirmwareCommands, FailedStandUpdateEndsInAnErrorBox) {
    OpenWithDebugPanel();
    const std::string path = StandFirmwareFile("stand.hex");
    struct Case {
        FaultRule fault;
        std::string box;
        uint64_t applied; // 'U' requests sent by then
    };
    const Case cases[] = {
        {{FaultKind::BadChecksum, 'F', 1, 1.0}, "Ошибка: Не удалось записать !...Позиция: 0", 0},
        {{FaultKind::WrongCode, 'U', 1, 1.0}, "Ошибка: Ошибка в команде 'U'...", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        sim->ClearFaults();
        sim->InjectFault(c.fault);
        ChooseFile(path);
        std::string box;
        window->mUpdatePO->trigger();
        CloseBox(&box);
        ASSERT_TRUE(PumpUntil([&] { return !box.empty(); }, std::chrono::seconds(60)));
        EXPECT_EQ(box, c.box);
        EXPECT_EQ(sim->Stats().byCode['U'], c.applied);
    }
}

// From the menu: written, taken into use; the stand restarts on the new
// image and reports its version. The loader's lines show while debugging.
TEST_F(FirmwareCommands, StandFirmwareUpdateRestartsTheStandOnTheNewImage) {
    WriteText(Ini(), Keys::Password, "pw");
    WriteBool(Ini(), Keys::Debug, true);
    OpenWithDebugPanel();
    ASSERT_EQ(window->LabelVerPO->text(), "v2.5");
    const std::string path = StandFirmwareFile("stand.hex");
    TypePassword("pw");
    FileDialogSeen seen;
    ChooseFile(path, &seen);
    std::string box;
    window->mUpdatePO->trigger();
    EXPECT_EQ(seen.name, "OpenDialog1");
    EXPECT_EQ(seen.title, "Выбор файла обновления ПО стенда");
    EXPECT_EQ(ReadText(*IniFile, Keys::UpdatePO), path);
    EXPECT_TRUE(HasDbgLine(FileLine())) << ::testing::PrintToString(DbgLines());
    EXPECT_TRUE(HasDbgLine("hiadr=0000")) << "the HEX reader's debug line";
    CloseBox(&box);
    ASSERT_TRUE(PumpUntil([&] { return !box.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(box, "Внимание: Обновление ПО стенда выполнено успешно...");
    EXPECT_EQ(sim->Stats().byCode['F'], 24u) << "1536 bytes in blocks of 64";
    EXPECT_EQ(sim->Stats().byCode['U'], 1u);
    ASSERT_TRUE(PumpUntil([&] { return window->LabelVerPO->text() == "v3.7"; }, std::chrono::seconds(30)));
    EXPECT_EQ(sim->Status().versionMajor, 3);
}

// "ПО" writes without taking the image into use and asks no password.
TEST_F(FirmwareCommands, ServiceButtonWritesTheStandFirmwareWithoutRestart) {
    WriteText(Ini(), Keys::Password, "pw");
    OpenWithDebugPanel();
    const std::string path = StandFirmwareFile("stand.hex");
    ChooseFile(path);
    std::string box;
    Click("ButtonPO");
    EXPECT_TRUE(HasDbgLine(FileLine()));
    EXPECT_FALSE(HasDbgLine("hiadr=0000")) << "no loader lines without Debug";
    CloseBox(&box);
    ASSERT_TRUE(PumpUntil([&] { return !box.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(box, "Внимание: Обновление ПО стенда выполнено успешно...");
    EXPECT_EQ(sim->Stats().byCode['U'], 0u);
    const std::vector<uint8_t> half2 = sim->ReadMemory(SimMemory::Flash, 0x8000 + 600, 7);
    EXPECT_EQ(std::string(half2.begin(), half2.end()), "VER=3.7");
    EXPECT_EQ(window->LabelVerPO->text(), "v2.5");
    EXPECT_FALSE(window->PasswordOk);
}

// The loader's message, shown as it is: a file name is no markup.
TEST_F(FirmwareCommands, UnloadableStandFirmwareIsShownAndNothingSent) {
    OpenWithDebugPanel();
    ASSERT_TRUE(dir.WriteFile("a<b>&c.hex", kHexEnd));
    const std::string path = dir.File("a<b>&c.hex");
    ChooseFile(path);
    std::string box;
    bool plain = false;
    WhenModal([&](QWidget* dialog) {
        auto* panel = dialog->findChild<QLabel*>("Panel1");
        box = dialog->windowTitle().toStdString() + ": " + panel->text().toStdString();
        plain = panel->textFormat() == Qt::PlainText;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Click("ButtonPO");
    EXPECT_EQ(box, "Ошибка: Выбранный файл не содержит прошивки: " + path);
    EXPECT_TRUE(plain);
    ASSERT_TRUE(WaitRecords(2));
    EXPECT_EQ(sim->Stats().byCode['F'], 0u);
    const Lines lines = DbgLines();
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("Файл:", 0) == 0; }));
}

TEST_F(FirmwareCommands, LessonsWithoutTheirFolderSaySo) {
    OpenWindow();
    std::string box;
    CloseBox(&box);
    window->mLessons->trigger();
    EXPECT_EQ(box, "Ошибка: Не найдено: " + ProgramDir() + "Video");
}

// The HEX reader of the worker's firmware store and of the window's stand
// update both call DebugLine, each from its own thread.
TEST_F(FirmwareCommands, DebugLineFromAnotherThread) {
    WriteBool(Ini(), Keys::Debug, true);
    OpenWithDebugPanel();
    bool returned = false;
    std::thread other([&] {
        window->DebugLine("from another thread");
        returned = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return HasDbgLine("from another thread"); }));
    other.join();
    EXPECT_TRUE(returned);

    window->Debug = false;
    std::atomic<bool> done{false};
    std::thread quiet([&] {
        window->DebugLine("quiet");
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    quiet.join();
    EXPECT_FALSE(HasDbgLine("quiet"));
}

} // namespace
} // namespace kelvo::test
