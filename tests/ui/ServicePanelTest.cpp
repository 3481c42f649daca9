// The main menu, the context menus and the service panel: what they show,
// what each button asks and what its answer looks like in the window, all
// against the simulated stand.
#include "ui/ServiceFixture.h"

#include "firmware/HexDigits.h"
#include "ui/dialogs/TFormChan.h"

#include <QAbstractButton>
#include <QAction>
#include <QGridLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

namespace kelvo::test {
namespace {

using Lines = std::vector<std::string>;

// Address + ": " + each byte in two digits and a blank, 16 to a line.
Lines Dump(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t mask = 0xFFFF) {
    // Builds the expected debug-list dump. Each address is masked to four hex digits, so it wraps:
    // 0xFFF0 with 64 bytes gives lines at FFF0, 0000, 0010 and 0020. The last line may hold fewer
    // than 16 bytes.
    Lines lines;
    for (size_t i = 0; i < bytes.size(); i += 16)
        lines.push_back(HexDigits((address + static_cast<uint32_t>(i)) & mask, 4) + ": " +
                        HexByteRow(bytes.data() + i, std::min<size_t>(16, bytes.size() - i)));
    return lines;
}

// Groups the panel tests under one fixture name; it adds nothing to ServiceFixture.
class ServicePanel : public ServiceFixture {};

// caption, shortcut; "-" is a separator.
Lines MenuText(const QMenu* menu) {
    // Lists each entry as object name, caption and shortcut if there is one, with separators as
    // "-". The tests compare whole lists, so order and count both matter.
    Lines items;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator())
            items.push_back("-");
        else
            items.push_back(a->objectName().toStdString() + " " + a->text().toStdString() +
                            (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString().toStdString()));
    }
    return items;
}

TEST_F(ServicePanel, MenusAndButtonsAsTheOperatorSeesThem) {
    OpenWindow(false);
    QMenuBar* bar = window->menuBar();
    EXPECT_EQ(bar->objectName(), "MainMenu1");
    Lines titles;
    for (const QAction* a : bar->actions())
        titles.push_back(a->menu()->objectName().toStdString() + " " + a->text().toStdString());
    EXPECT_EQ(titles, (Lines{"mFile Файл", "Y1 Настройки", "mSpravka Справка"}));
    EXPECT_EQ(MenuText(window->mFile), (Lines{"mUpdatePO Обновить ПО стенда... Ctrl+U", "-",
                                              "mBarCode Этикетка... F4", "mPrint Напечатать этикетку F5",
                                              "mShiftReport Статистика смены...", "-", "mExit Выход"}));
    EXPECT_EQ(MenuText(window->Y1),
              (Lines{"mSetup Настройки программы... F12", "mRecordsServer Сервер записей испытаний...", "-",
                     "mWriteTestPO Записать тестовое ПО...", "mCompareTestPO Сравнить тестовое ПО...", "-",
                     "mWriteMainPO Записать основное ПО...", "mCompareMainPO Сравнить основное ПО...", "-",
                     "mWriteAuxPO Записать ПО загрузчика...", "mCompareAuxPO Сравнить ПО загрузчика...", "-",
                     "mPic33Config Конфигурация ПО... Ctrl+C", "-", "mDbgPanel Панель сообщений F2",
                     "mGraphPanel Панель графика тока F3"}));
    EXPECT_EQ(MenuText(window->mSpravka), (Lines{"mLessons Обучение", "mAbout О программе"}));
    EXPECT_EQ(MenuText(window->PopupMenu1),
              (Lines{"pmLbClear Очистить", "pmLbCopy Копировать всё", "pmCopyMsgStr Копировать строку", "-",
                     "pmFont Размер шрифта...", "-", "pmInfo Информация...", "-",
                     "mSetFlag Установить флаг тестирования F9", "mReset Сброс F10",
                     "mIgnoreBat Игнорировать ошибку батарейки F11"}));
    EXPECT_EQ(MenuText(window->PopupMenuDbg),
              (Lines{"pmDbgClear Очистить", "pmDbgCopy Копировать всё", "pmCopyStr Копировать строку"}));

    // row, name, caption, tooltip
    const std::vector<std::tuple<int, const char*, const char*, const char*>> buttons{
        {0, "ButtonPage", "PG", "Чтение страницы AT25"},
        {0, "ButtonAT", "AT", "Прочитать информацию об AT25"},
        {0, "ButtonErase", "ER", "Стереть сектор AT25"},
        {0, "ButtonEprom", "EP", "Прочитать EPROM стенда"},
        {0, "ButtonOn200", "H1", "Включить частоту 200 Гц..."},
        {0, "ButtonOffU12", "U0", "Снять напряжение U12.."},
        {0, "ButtonU75", "U7", "Напряжение U12=7.5 В"},
        {0, "ButtonReadAdc", "AD", "Чтение канала АЦП"},
        {1, "ButtonRead", "RF", "Чтение FLASH стенда"},
        {1, "ButtonReadCS", "CS", "Чтение CS половинок FLASH стенда"},
        {1, "ButtonPO", "ПО", "Обновить ПО стенда без перезапуска"},
        {1, "ButtonUpdate", "RS", "Обновить ПО стенда (только перезапуск)"},
        {1, "ButtonOff200", "H0", "Выключить частоту 200 Гц..."},
        {1, "ButtonOnU12", "U12", "Подать напряжение U12.."},
        {1, "ButtonU8", "U8", "Напряжение U12=8.5 В"},
        {1, "ButtonReadI", "i", "Измерить ток потребления"},
        {2, "ButtonID", "ID", "Прочитать ID Pic33"},
        {2, "ButtonConfigP33", "C", "Чтение CONFIG  Pic33"},
        {2, "ButtonEraseP33", "E", "Стирание  Pic33"},
        {2, "ButtonWriteP33", "W", "Тестовая запись  Pic33"},
        {2, "ButtonReadFlashPic33", "R", "Чтение FLASH Pic33"},
        {2, "ButtonCfgByte", "WC", "Запись байта конфигурации Pic33"},
        {2, "ButtonCSTestPO", "SM", "Получить CS тестового ПО"},
    };
    // Expects the buttons in one grid on PanelDbgTool.
    auto* grid = qobject_cast<QGridLayout*>(window->PanelDbgTool->layout());
    ASSERT_NE(grid, nullptr);
    int column = 0;
    int lastRow = 0;
    for (const auto& [row, name, caption, tooltip] : buttons) {
        auto* button = window->PanelDbgTool->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text().toStdString(), caption);
        EXPECT_EQ(button->toolTip().toStdString(), tooltip);
        // The table is grouped by row, so the column restarts at 0 whenever the row changes and
        // counts up within the row. For example, ButtonRead is first in row 1 and expects column
        // 0; ButtonReadAdc is eighth in row 0 and expects column 7.
        column = row == lastRow ? column : 0;
        lastRow = row;
        int r = -1, c = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(button), &r, &c, &rs, &cs);
        EXPECT_EQ(r, row) << name;
        EXPECT_EQ(c, column++) << name;
    }
}

// The panel's default width holds every row without cutting a caption.
TEST_F(ServicePanel, ButtonRowsFitTheDefaultPanelWidth) {
    OpenWithDebugPanel();
    // The panel reaches its default width of 300 only after layout has run, so the test pumps
    // events for up to five seconds.
    ASSERT_TRUE(PumpUntil([&] { return window->PanelDbg->width() == 300; }, std::chrono::seconds(5)));
    for (auto* button : window->PanelDbgTool->findChildren<QAbstractButton*>()) {
        // A button must be strictly wider than its caption's advance width and lie wholly inside
        // the tool panel.
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        EXPECT_GT(button->width(), needed) << button->objectName().toStdString();
        EXPECT_TRUE(window->PanelDbgTool->rect().contains(button->geometry()))
            << button->objectName().toStdString();
    }
}

// What a button leaves in the window and in the stand once its task ran.
struct Seen {
    // Holds a reference to the simulator; each poll builds a new Seen with the current lines, so
    // none outlives the test.
    const StandSimulator& sim;
    Lines dbg;
    bool Has(const std::string& line) const { return std::find(dbg.begin(), dbg.end(), line) != dbg.end(); }
    bool HasPrefix(const std::string& prefix) const {
        return std::any_of(dbg.begin(), dbg.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    // Returns exactly count lines after the first match, or nothing if fewer follow. For example,
    // with 10 lines and a match at index 8, only 1 line follows, so asking for 4 returns empty.
    Lines After(const std::string& line, size_t count) const {
        auto it = std::find(dbg.begin(), dbg.end(), line);
        if (it == dbg.end() || static_cast<size_t>(dbg.end() - it) <= count)
            return {};
        return {it + 1, it + 1 + static_cast<std::ptrdiff_t>(count)};
    }
    // The lines, one after the other.
    bool HasRun(const Lines& run) const {
        // The empty-run guard is needed because std::search finds an empty sequence at the
        // beginning and would report true.
        return !run.empty() && std::search(dbg.begin(), dbg.end(), run.begin(), run.end()) != dbg.end();
    }
    // Counts the commands with this code byte that the simulator received. The cast to uint8_t
    // keeps any code byte a valid index.
    uint64_t Sent(char code) const { return sim.Stats().byCode[static_cast<uint8_t>(code)]; }
};

struct ButtonCase {
    const char* button;
    // Answer is called before the click because the button opens a modal dialog that blocks until
    // it is handled.
    std::function<void()> answer; // the dialogs the button opens
    std::function<bool(const Seen&)> done;
};

// Lets gtest print a case by its button name instead of its raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) {
    *os << c.button;
}

class ServiceButtons : public ServicePanel, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ServiceButtons, ReachTheStandAndShowItsAnswer) {
    const ButtonCase& c = GetParam();
    OpenWithDebugPanel();
    if (c.answer)
        c.answer();
    Click(c.button);
    // done is polled with fresh debug lines until it holds or PumpUntil gives up; a failure prints
    // the lines seen.
    EXPECT_TRUE(PumpUntil([&] {
        return c.done(Seen{*sim, DbgLines()});
    })) << ::testing::PrintToString(DbgLines());
}

// Expects channel button 3 to be checked by default, then picks the given channel and confirms
// with sButton1.
void AnswerChannel(int index) {
    WhenModal([index](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Выбор канала АЦП");
        EXPECT_TRUE(dialog->findChild<QRadioButton*>("RadioChan3")->isChecked()) << "Chan 14 by default";
        dialog->findChild<QRadioButton*>(QString("RadioChan%1").arg(index))->click();
        dialog->findChild<QPushButton*>("sButton1")->click();
    });
}

const ButtonCase kButtonCases[] = {
    {"ButtonPage", [] { Answer("2", "0"); },
     [](const Seen& s) {
         // Typing 2 over the proposal 0 reads page 2, which starts at 2 × 256 = 0x200. Its header
         // is followed by 16 lines of 16 bytes.
         return s.After("Page: 0x0002", 16) == Dump(0x200, s.sim.ReadMemory(SimMemory::At25, 0x200, 256));
     }},
    {"ButtonAT",
     {},
     [](const Seen& s) { return s.Has("Идентификация AT25: 1F 45 01") && s.Has("SECTOR 15: protected"); }},
    {"ButtonErase", [] { Answer("6", "0"); },
     [](const Seen& s) {
         // Sector 6 begins at page 1536 (6 × 256 pages). Its first page must read all 0xFF and the
         // sector must no longer be protected.
         const auto page = s.sim.ReadMemory(SimMemory::At25, 1536 * 256, 256);
         return s.Has("Очистка сектора AT: ОK") &&
                std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; }) &&
                !s.sim.At25SectorProtected(6);
     }},
    {"ButtonEprom", [] { Answer("64", "0"); },
     [](const Seen& s) {
         // 64 EEPROM bytes from address 64 give the four lines after the "EPROM:" header.
         return s.After("EPROM:", 4) == Dump(64, s.sim.ReadMemory(SimMemory::Eeprom, 64, 64));
     }},
    {"ButtonOn200", {}, [](const Seen& s) { return s.sim.Signal200Hz() && s.Has("Команда 'H'... OK"); }},
    {"ButtonOff200", {}, [](const Seen& s) { return s.Sent('H') == 1 && !s.sim.Signal200Hz(); }},
    {"ButtonOffU12", {}, [](const Seen& s) { return s.Sent('u') == 1 && s.sim.U12Level() == 0; }},
    {"ButtonU75", {}, [](const Seen& s) { return s.Sent('u') == 1 && s.sim.U12Level() == 109; }},
    {"ButtonU8", {}, [](const Seen& s) { return s.Sent('u') == 1 && s.sim.U12Level() == 134; }},
    {"ButtonOnU12", {}, [](const Seen& s) { return s.Sent('u') == 1 && s.sim.U12Level() == 201; }},
    {"ButtonReadAdc", [] { AnswerChannel(4); },
     [](const Seen& s) {
         // Picking RadioChan4 reads ADC channel 20 and stores 20 under Keys::Chan.
         return s.HasPrefix("ADC[20]=") && s.HasPrefix("U12=") && ReadInt(*IniFile, Keys::Chan) == 20;
     }},
    {"ButtonRead", [] { Answer("512", "0"); },
     [](const Seen& s) { return s.HasRun(Dump(512, s.sim.ReadMemory(SimMemory::Flash, 512, 64))); }},
    {"ButtonReadCS",
     {},
     [](const Seen& s) {
         return s.HasPrefix("FLASH1  LastAdt=") && s.Has("FLASH2  LastAdt=FFFF  cs2=0000");
     }},
    {"ButtonUpdate", {}, [](const Seen& s) { return s.Sent('U') == 1 && s.sim.Status().state == 254; }},
    {"ButtonReadI", {}, [](const Seen& s) { return s.HasPrefix("I=") && s.HasPrefix("I0="); }},
    {"ButtonID", {}, [](const Seen& s) { return s.Has("DEVID:  0x0C05") && s.Has("DEVREV: 0x3003"); }},
    {"ButtonConfigP33",
     {},
     [](const Seen& s) { return s.HasPrefix("Config  0xF80004=") && s.HasPrefix("Config  0xF80012="); }},
    {"ButtonEraseP33", {}, [](const Seen& s) { return s.Sent('b') == 1 && s.Has("Стирание OK..."); }},
    {"ButtonWriteP33", {}, [](const Seen& s) { return s.Sent('w') == 1 && s.Has("Запись OK..."); }},
    {"ButtonReadFlashPic33", [] { Answer("7FC000", "7FC000"); },
     [](const Seen& s) { return s.HasPrefix("7FC00x") && s.HasPrefix("7FC000: "); }},
    {"ButtonCSTestPO", {}, [](const Seen& s) { return s.Sent('M') == 1; }},
};

// Each test instance is named after its button, so the names must stay valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Panel, ServiceButtons, ::testing::ValuesIn(kButtonCases),
                         [](const auto& info) { return std::string(info.param.button); });

TEST_F(ServicePanel, ImageDoubleClickSendsTheStandItsParameter) {
    OpenWindow();
    QTest::mouseDClick(window->ImageTest, Qt::LeftButton);
    // One double-click sends exactly one 's' command, and the stand's parameter becomes 255.
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['s'] == 1; }));
    EXPECT_EQ(sim->SParameter(), 255);
}

// The board commands of the message list's menu each send their own text;
// a board in current-control mode echoes it, and the window says the
// command was written before the echo comes back.
TEST_F(ServicePanel, BoardCommandsSendTheirTexts) {
    // The stand starts in state 32, and the window must see it before the commands are tried.
    sim->SetState(32);
    OpenWindow();
    ASSERT_TRUE(WaitState(32));
    const std::vector<std::pair<QAction*, std::string>> commands{
        {window->mSetFlag, "at$rprd;"}, {window->mReset, "at$unrst;"}, {window->mIgnoreBat, "at$sprd;"}};
    uint64_t sent = 0;
    for (const auto& [action, text] : commands) {
        SCOPED_TRACE(text);
        // The list is cleared before each command so the three expected lines come from that
        // command alone.
        window->ListBoxMsg->clear();
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        ++sent;
        ASSERT_TRUE(PumpUntil([&] { return Messages().size() >= 3; }))
            << ::testing::PrintToString(Messages());
        EXPECT_EQ(Messages(), (Lines{"Выполнена команда записи", text, "OK"}));
        // The '@' count is cumulative, so it rises by one per command.
        EXPECT_EQ(sim->Stats().byCode['@'], sent);
    }
}

// Repeated presses walk through the pages; an entry beyond the last page
// reads the last one, and the walk stops there.
TEST_F(ServicePanel, PageProposalsWalkAndStopAtTheLastPage) {
    OpenWithDebugPanel();
    const std::vector<std::pair<std::string, std::string>> presses{
        {"0", "0"}, {"1", "1"}, {"2", "2"}, {"5000", "3"}, {"4095", "4095"}, {"-7", "4095"}};
    const Lines headers{"Page: 0x0000", "Page: 0x0001", "Page: 0x0002",
                        "Page: 0x0FFF", "Page: 0x0FFF", "Page: 0x0000"};
    for (const auto& [typed, proposed] : presses) {
        Answer(typed, proposed);
        Click("ButtonPage");
    }
    // All six reads must reach the stand, and the worker must finish, before the headers are
    // collected.
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['p'] == presses.size(); }));
    ASSERT_TRUE(WaitTasksDone());
    Lines seen;
    for (const std::string& line : DbgLines())
        if (line.rfind("Page: ", 0) == 0)
            seen.push_back(line);
    EXPECT_EQ(seen, headers);
    // This last box only checks that the proposal after the -7 read is 1.
    Answer("0", "1");
    Click("ButtonPage");
}

TEST_F(ServicePanel, EepromProposalsWrapAtTheEndOfTheEeprom) {
    OpenWithDebugPanel();
    const std::vector<std::pair<std::string, std::string>> presses{
        {"960", "0"}, {"2000", "0"}, {"", "64"}, {"-1", "64"}};
    for (const auto& [typed, proposed] : presses) {
        Answer(typed, proposed);
        Click("ButtonEprom");
    }
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['e'] == presses.size(); }));
    ASSERT_TRUE(WaitTasksDone());
    Lines firstLines;
    const Lines lines = DbgLines();
    // Collects the four-digit address that starts the first dump line after each "EPROM:" header.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "EPROM:")
            firstLines.push_back(lines[i + 1].substr(0, 4));
    EXPECT_EQ(firstLines, (Lines{"03C0", "0000", "0000", "0000"}));
    Answer("0", "64");
    Click("ButtonEprom");
}

// A cancelled box keeps the proposal; an accepted text becomes it, even an
// empty one, which reads nothing.
TEST_F(ServicePanel, DsPicAddressProposals) {
    OpenWithDebugPanel();
    Answer("7FC000", "7FC000");
    Click("ButtonReadFlashPic33");
    Cancel();
    Click("ButtonReadFlashPic33");
    // The cancelled box read nothing but moved the proposal on to 7FC100. "ff0000x" is read at
    // FF0000.
    Answer("ff0000x", "7FC100");
    Click("ButtonReadFlashPic33");
    // The accepted empty text reads nothing, and it becomes the next proposal, shown as "".
    Answer("", "FF0100");
    Click("ButtonReadFlashPic33");
    Answer("0", "");
    Click("ButtonReadFlashPic33");
    Answer("", "000100");
    Click("ButtonReadFlashPic33");
    // Only the reads at 7FC000, FF0000 and 000000 reach the stand, so three 'r' commands.
    ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['r'] == 3; }));
    ASSERT_TRUE(WaitTasksDone());
    EXPECT_EQ(sim->Stats().byCode['r'], 3u);
    Lines starts;
    // Dump lines are those with ": " after a six-digit address.
    for (const std::string& line : DbgLines())
        if (line.size() > 8 && line.substr(6, 2) == ": ")
            starts.push_back(line.substr(0, 6));
    EXPECT_EQ(starts.size(), 48u) << "sixteen lines per read";
    EXPECT_EQ(starts.at(0), "7FC000");
    EXPECT_EQ(starts.at(16), "FF0000");
    EXPECT_EQ(starts.at(32), "000000");
}

TEST_F(ServicePanel, ConfigByteAddressIsCheckedBeforeAnythingIsSent) {
    OpenWithDebugPanel();
    struct Case {
        std::string address, value;
        bool sent;
        int storedAddress, storedValue;
    };
    // The dialog first shows 04 and CF (207). Addresses 05, 02, 14 and an empty one are rejected
    // with a box, and the stored values stay as they were. 12 with 1ff and 0A with CF are sent and
    // stored.
    const Case cases[] = {
        {"05", "CF", false, 4, 207},  {"02", "CF", false, 4, 207}, {"14", "00", false, 4, 207},
        {"12", "1ff", true, 18, 511}, {"0A", "CF", true, 10, 207}, {"", "CF", false, 10, 207},
    };
    uint64_t sent = 0;
    std::string shownAddress = "04", shownValue = "CF";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // c is captured by value, while shownAddress and shownValue are read by reference when the
        // dialog opens.
        WhenModal([&, c](QWidget* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Запись байта конфигурации");
            auto* adr = dialog->findChild<QLineEdit*>("EditAdr");
            auto* val = dialog->findChild<QLineEdit*>("EditVal");
            EXPECT_EQ(adr->text().toStdString(), shownAddress);
            EXPECT_EQ(val->text().toStdString(), shownValue);
            adr->setText(QString::fromStdString(c.address));
            val->setText(QString::fromStdString(c.value));
            dialog->findChild<QPushButton*>("ButtonOk")->click();
        });
        std::string box;
        // The error box opens only after the dialog is accepted, so its handler is registered
        // second.
        if (!c.sent)
            CloseBox(&box);
        Click("ButtonCfgByte");
        if (c.sent) {
            ++sent;
            ASSERT_TRUE(PumpUntil([&] { return sim->Stats().byCode['G'] == sent; }));
            shownAddress = HexDigits(static_cast<uint32_t>(c.storedAddress), 2);
            // The next dialog shows the stored value's low byte: 511 is 0x1FF, and 0x1FF & 0xFF
            // shows "FF".
            shownValue = HexDigits(static_cast<uint32_t>(c.storedValue & 0xFF), 2);
        } else {
            EXPECT_EQ(box, "Ошибка: Недопустимый адрес байта конфигурации...");
        }
        EXPECT_EQ(ReadInt(*IniFile, Keys::CfgAdr), c.storedAddress);
        EXPECT_EQ(ReadInt(*IniFile, Keys::CfgVal), c.storedValue);
    }
    // 0A = CF went to the chip's word at 0xF8000A: its low byte reads back.
    ASSERT_TRUE(WaitTasksDone());
    Click("ButtonConfigP33");
    // Returns the last two characters of the configuration line for the given word, or an empty
    // string until that line arrives.
    const auto lowByte = [&](const std::string& word) {
        const Lines lines = DbgLines();
        for (const std::string& l : lines)
            if (l.rfind("Config  0x" + word + "=", 0) == 0)
                return l.substr(l.size() - 2);
        return std::string();
    };
    EXPECT_TRUE(PumpUntil([&] { return lowByte("F8000A") == "CF"; })) << ::testing::PrintToString(DbgLines());
    // The words come one debug line each, the last one after 0A's.
    EXPECT_TRUE(PumpUntil([&] { return lowByte("F80012") == "FF"; })) << ::testing::PrintToString(DbgLines());
    // Enter is the dialog's cancel: nothing is sent.
    WhenModal(
        [](QWidget* dialog) { QTest::keyClick(dialog->findChild<QLineEdit*>("EditAdr"), Qt::Key_Return); });
    // The dialog is cancelled by Enter, so after the worker finishes the 'G' count must be
    // unchanged.
    Click("ButtonCfgByte");
    ASSERT_TRUE(WaitTasksDone());
    EXPECT_EQ(sim->Stats().byCode['G'], sent);
}

// The dump of the last block of the stand's flash goes round to address 0.
// The dumps land in the debug list even while the panel is hidden, and the
// operator's selected line stays selected.
TEST_F(ServicePanel, HexDumpAtTheTopOfTheFlashWrapsItsAddresses) {
    OpenWindow();
    // The dumps are written while the panel is hidden.
    ASSERT_TRUE(window->PanelDbg->isHidden());
    window->ListBoxDbg->addItem("selected");
    window->ListBoxDbg->setCurrentRow(0);
    std::array<uint8_t, 64> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    // 0xFFF0 with 64 bytes gives lines at FFF0, 0000, 0010 and 0020. Index 2 is the second dump
    // line, and index 4 holds bytes 48 to 63, which are 0x30 to 0x3F. Every byte is followed by a
    // blank.
    window->ShowHexDump(0xFFF0, bytes);
    Lines expected{"selected"};
    for (const std::string& line : Dump(0xFFF0, {bytes.begin(), bytes.end()}))
        expected.push_back(line);
    EXPECT_EQ(DbgLines(), expected);
    EXPECT_EQ(DbgLines().at(2).substr(0, 6), "0000: ");
    EXPECT_EQ(DbgLines().at(4), "0020: 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F ");
    EXPECT_EQ(window->ListBoxDbg->currentRow(), 0);

    std::array<uint8_t, 256> page{};
    page.fill(0xAB);
    // Page 300 is 0x12C and begins at 300 × 256 = 0x12C00. Its header and 16 dump lines add 17
    // lines to the 5 already there.
    window->ShowPage(300, page);
    const Lines lines = DbgLines();
    ASSERT_EQ(lines.size(), 5u + 17u);
    EXPECT_EQ(lines[5], "Page: 0x012C");
    EXPECT_EQ(lines[6].substr(0, 7), "12C00: ") << "pages from 256 on show five digits";
    EXPECT_EQ(lines[21].substr(0, 7), "12CF0: ");
    EXPECT_EQ(window->ListBoxDbg->currentRow(), 0);
    // The stand's flash half, last address and checksum are shown in four hex digits each.
    window->ShowFlashCs('2', 0x7FFF, 0x1A2B);
    EXPECT_EQ(DbgLines().back(), "FLASH2  LastAdt=7FFF  cs2=1A2B");
}

} // namespace
} // namespace kelvo::test
