// The label page of the settings window on real template files in a data
// folder: the list, the print list, printers and the template commands.
#include "labels/LABEL_REPORT_LIST.h"
#include "labels/engine/LabelPrinting.h"
#include "settings/ProcessUmask.h"
#include "ui/SetupFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>

namespace kelvo::test {
namespace {

using Names = std::vector<std::string>;

// A data folder is filled with templates and a print list before the window opens, and the helpers
// read the label page back.
class SetupLabelPage : public SetupFixture {
protected:
    // Templates written before the window opens; checked ones go into
    // Reports.ini with their printer.
    void Template(const std::string& name, const std::string& content = "layout") {
        // A template is any file ending in .fr3, written straight into the data folder.
        ASSERT_TRUE(dir.WriteFile(name + ".fr3", content));
    }

    // The print list stores full paths with their printers in the Reports.ini file that the window
    // loads at start.
    void PrintList(const std::vector<std::pair<std::string, std::string>>& entries) {
        LABEL_REPORT_LIST list;
        for (const auto& [name, printer] : entries)
            list.SetEntry(dir.File(name + ".fr3"), printer);
        ASSERT_TRUE(list.SaveTo(dir.File(kReportsFileName)));
    }

    // Opens the settings window on its label page.
    void OpenPage() {
        OpenWindow();
        setup = OpenSetup();
        ASSERT_NE(setup, nullptr);
        // Showing the label page fills its list, so the list pointer is taken only after the
        // switch.
        setup->PageControl1->setCurrentWidget(setup->TabSheetLabel);
        list = setup->CheckListBox1;
    }

    // Each row is written as "[x] name" or "[ ] name" after its check state, so a test can compare
    // a whole list in one line.
    Names Lines() const {
        Names lines;
        for (int i = 0; i < list->count(); ++i)
            lines.push_back((list->item(i)->checkState() == Qt::Checked ? "[x] " : "[ ] ") +
                            list->item(i)->text().toStdString());
        return lines;
    }

    // Returns -1 when no row has the name. Select and Check assert on that, and a fatal assert in
    // a helper ends only that helper.
    int Row(const std::string& name) const {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().toStdString() == name)
                return i;
        return -1;
    }

    void Select(const std::string& name) {
        const int row = Row(name);
        ASSERT_GE(row, 0) << name;
        list->setCurrentRow(row);
    }

    void Check(const std::string& name, bool on) {
        const int row = Row(name);
        ASSERT_GE(row, 0) << name;
        // The check state is set directly on the item, as a click on its box would set it.
        list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }

    void ClickPrinter(int row) {
        QListWidget* printers = setup->ListBox1;
        QListWidgetItem* item = printers->item(row);
        // The row is scrolled into view first, because the click goes to the viewport at the
        // item's visible rectangle.
        printers->scrollToItem(item);
        QTest::mouseClick(printers->viewport(), Qt::LeftButton, {}, printers->visualItemRect(item).center());
    }

    // The entries of the print list, as "name -> printer".
    Names Entries() const {
        Names entries;
        for (int i = 0; i < LabelReports.Count(); ++i)
            entries.push_back(LabelReports.At(i)->fileName.substr(dir.Path().size()) + " -> " +
                              LabelReports.At(i)->printer);
        return entries;
    }

    // Answers the next file dialog with a path.
    static void AnswerFileDialog(const std::string& path) {
        // The answer is made for the next modal window, which must be a file dialog. It selects
        // the path and accepts.
        WhenModal([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();
        });
    }

    // Both pointers are set by OpenPage and hold only while that window is open.
    TFormSetup* setup = nullptr;
    QListWidget* list = nullptr;
};

// The folder dialog that opens next is answered with folder.
void ChooseFolderInTheNextDialog(const std::string& folder) {
    // The answer sets the dialog's folder before accepting, so the chosen folder is the one given.
    WhenModal([folder](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(QString::fromStdString(folder));
        static_cast<QDialog*>(dialog)->accept();
    });
}

TEST_F(SetupLabelPage, ListsTheTemplatesCheckedByThePrintList) {
    Template("Этикетка 10");
    Template("Этикетка 2");
    Template("a");
    // Files that do not end in .fr3, a folder named like a template, and templates inside
    // subfolders are all left out of the list.
    ASSERT_TRUE(dir.WriteFile("notes.txt", ""));
    dir.MakeDir("box.fr3");
    dir.MakeDir("sub");
    ASSERT_TRUE(dir.WriteFile("sub/c.fr3", ""));
    PrintList({{"Этикетка 2", ""}});
    OpenPage();
    // Names sort with numbers by their value, so "Этикетка 2" comes before "Этикетка 10". The one
    // in the print list is checked.
    EXPECT_EQ(Lines(), (Names{"[ ] a", "[x] Этикетка 2", "[ ] Этикетка 10"}));
    EXPECT_EQ(setup->TemplatePaths()[1], dir.File("Этикетка 2.fr3"));
    // Editing and deleting are enabled only once a template is selected.
    EXPECT_FALSE(setup->ButtonRepEdit->isEnabled());
    EXPECT_FALSE(setup->ButtonRepDel->isEnabled());
    EXPECT_EQ(list->toolTip(), "Отмеченные этикетки будут выводится на соответствующий принтер...");
    EXPECT_EQ(setup->ListBox1->toolTip(), "Доступные принтеры...");
    Select("a");
    EXPECT_TRUE(setup->ButtonRepEdit->isEnabled());
    EXPECT_TRUE(setup->ButtonRepDel->isEnabled());

    // Filled anew each time the page is shown.
    Template("b");
    // Moving to another page and back fills the list anew, so a template added meanwhile shows.
    setup->PageControl1->setCurrentIndex(0);
    setup->PageControl1->setCurrentWidget(setup->TabSheetLabel);
    EXPECT_EQ(Lines(), (Names{"[ ] a", "[ ] b", "[x] Этикетка 2", "[ ] Этикетка 10"}));
}

TEST_F(SetupLabelPage, PrintersAreTheSystemsThenTheFilePrinter) {
    OpenPage();
    QListWidget* printers = setup->ListBox1;
    const std::vector<std::string> installed = InstalledPrinters();
    // The list holds the system's printers in their order, then one extra entry for the PDF folder
    // printer.
    ASSERT_EQ(printers->count(), static_cast<int>(installed.size()) + 1);
    for (size_t i = 0; i < installed.size(); ++i)
        EXPECT_EQ(printers->item(static_cast<int>(i))->text().toStdString(), installed[i]);
    EXPECT_EQ(printers->item(printers->count() - 1)->text(), "PDF-файлы в папку...");

    // A cancelled folder choice changes nothing.
    WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    ClickPrinter(printers->count() - 1);
    EXPECT_TRUE(printers->selectedItems().isEmpty());
    EXPECT_EQ(ReadText(*IniFile, Keys::Printer), "");

    const std::string folder = dir.MakeDir("labels");
    ChooseFolderInTheNextDialog(folder);
    ClickPrinter(printers->count() - 1);
    // MakeDir's path ends in a separator, and the stored printer is "pdf:" followed by the folder
    // without it.
    const std::string printer = "pdf:" + folder.substr(0, folder.size() - 1);
    EXPECT_EQ(ReadText(*IniFile, Keys::Printer), printer);
    // Once a folder is chosen, the entry's text names that folder.
    EXPECT_EQ(printers->currentItem()->text().toStdString(), "PDF-файлы в папку " + printer.substr(4));
    CloseSetup();

    // Shown chosen when the window opens again.
    setup = OpenSetup();
    EXPECT_EQ(setup->ListBox1->selectedItems().size(), 1);
    EXPECT_EQ(setup->ListBox1->currentRow(), setup->ListBox1->count() - 1);
    // Clicking a system printer stores its name as given, with no prefix; this runs only if the
    // host has a printer.
    if (!installed.empty()) {
        setup->PageControl1->setCurrentWidget(setup->TabSheetLabel);
        ClickPrinter(0);
        EXPECT_EQ(ReadText(*IniFile, Keys::Printer), installed[0]);
    }
}

// A desktop where one click activates a list item (as KDE's default is).
class SingleClickStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Only the activate-on-single-click hint is changed; all other hints come from the base
        // style.
        if (hint == SH_ItemView_ActivateItemOnSingleClick)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// One click on a printer is one choice on either kind of desktop: the
// folder of the PDF printer is asked once. Enter still chooses.
TEST_F(SetupLabelPage, OneClickOnAPrinterIsHandledOnce) {
    OpenPage();
    QListWidget* printers = setup->ListBox1;
    // Goes with the window, after the list that uses it.
    auto* singleClickStyle = new SingleClickStyle;
    // With the window as parent, the style is deleted along with the window.
    singleClickStyle->setParent(setup);
    for (const bool singleClick : {false, true}) {
        SCOPED_TRACE(singleClick ? "single-click desktop" : "double-click desktop");
        if (singleClick)
            printers->setStyle(singleClickStyle);
        // Every 5 ms the timer rejects any new visible modal and counts it. The QPointer holds the
        // last one, so a dialog still open is not counted twice.
        int dialogs = 0;
        QPointer<QWidget> last;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible() || modal == last.data())
                return;
            last = modal;
            ++dialogs;
            static_cast<QDialog*>(modal)->reject();
        });
        answer.start(5);
        ClickPrinter(printers->count() - 1);
        // The wait lasts until a dialog has been shown and closed; then another record's time is
        // allowed for a second dialog.
        ASSERT_TRUE(PumpUntil([&] { return dialogs > 0 && QApplication::activeModalWidget() == nullptr; }));
        ASSERT_TRUE(WaitRecords(1)) << "time for a second dialog to show";
        answer.stop();
        // A click that both selects and activates still asks for the folder only once.
        EXPECT_EQ(dialogs, 1);
    }

    const std::string folder = dir.MakeDir("labels");
    ChooseFolderInTheNextDialog(folder);
    // A row selected from code opens no dialog; the Return key then chooses it and asks for the
    // folder.
    printers->setCurrentRow(printers->count() - 1);
    printers->setFocus();
    // The window's default button then closes it.
    QTest::keyClick(printers, Qt::Key_Return);
    EXPECT_EQ(ReadText(*IniFile, Keys::Printer), "pdf:" + folder.substr(0, folder.size() - 1));
}

TEST_F(SetupLabelPage, CheckingUncheckingAndRenamingReachReportsIniAtClose) {
    Template("a");
    Template("b");
    Template("c");
    Template("d");
    PrintList({{"c", "old"}, {"d", "kept"}});
    OpenPage();
    const std::string folder = dir.MakeDir("pdf");
    // The stored form of the file printer for this folder: "pdf:" and the path without its
    // trailing separator.
    const std::string printer = "pdf:" + folder.substr(0, folder.size() - 1);

    // A template checked while a printer is chosen goes to that printer.
    Select("a");
    WhenModal([folder](QWidget* modal) {
        qobject_cast<QFileDialog*>(modal)->setDirectory(QString::fromStdString(folder));
        static_cast<QDialog*>(modal)->accept();
    });
    // With "a" selected, clicking the file printer asks for the folder through the answer above.
    ClickPrinter(setup->ListBox1->count() - 1);
    // Checking "a" while the file printer is selected adds "a" to the print list with that
    // printer.
    Check("a", true);
    // One checked without a printer has none of its own.
    Select("b");
    // Selecting an unchecked template clears the printer selection, so "b" is added with an empty
    // printer.
    EXPECT_TRUE(setup->ListBox1->selectedItems().isEmpty());
    Check("b", true);
    Check("c", false);
    // Unchecking "c" removes its entry. "d" keeps its place and printer, and new entries follow at
    // the end in the order they were checked.
    EXPECT_EQ(Entries(), (Names{"d.fr3 -> kept", "a.fr3 -> " + printer, "b.fr3 -> "}));

    // Selecting a checked template shows its printer; choosing another
    // printer changes the entry.
    Select("a");
    EXPECT_EQ(setup->ListBox1->currentRow(), setup->ListBox1->count() - 1);
    Select("d");
    // A stored printer that is not in the list selects no row.
    EXPECT_TRUE(setup->ListBox1->selectedItems().isEmpty()) << "\"kept\" is no printer of this machine";

    Select("b");
    WhenModal([](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Изменение названия");
        auto* edit = modal->findChild<QLineEdit*>("Edit1");
        EXPECT_EQ(edit->text(), "b");
        // The typed name has spaces around it; the template is renamed to the trimmed "Новая".
        edit->setText(" Новая ");
        static_cast<QDialog*>(modal)->accept();
    });
    setup->pmRepRenaame->trigger();
    // The renamed file keeps its check mark and its print-list entry, and the list sorts it again
    // under the new name.
    EXPECT_EQ(Lines(), (Names{"[x] a", "[ ] c", "[x] d", "[x] Новая"}));
    EXPECT_EQ(Entries(), (Names{"d.fr3 -> kept", "a.fr3 -> " + printer, "Новая.fr3 -> "}));

    // The print list reaches Reports.ini only when the main window closes.
    window->close();
    LABEL_REPORT_LIST saved;
    saved.LoadFrom(dir.File(kReportsFileName));
    ASSERT_EQ(saved.Count(), 3);
    EXPECT_EQ(saved.At(0)->fileName, dir.File("d.fr3"));
    EXPECT_EQ(saved.At(1)->fileName, dir.File("a.fr3"));
    EXPECT_EQ(saved.At(1)->printer, printer);
    EXPECT_EQ(saved.At(2)->fileName, dir.File("Новая.fr3"));
}

TEST_F(SetupLabelPage, CreateMakesTheLowestFreeNumber) {
    Template("Этикетка 1");
    Template("Этикетка 3");
    OpenPage();
    WhenModal([](QWidget* modal) {
        EXPECT_EQ(modal->objectName(), "FormBarcode");
        static_cast<QDialog*>(modal)->reject();
    });
    // Create writes the file under the lowest free number, here 2 between 1 and 3, before the
    // barcode dialog shows. Rejecting that dialog keeps the file.
    setup->ButtonCreateBarCode->click();
    EXPECT_TRUE(std::filesystem::exists(dir.File("Этикетка 2.fr3")));
    EXPECT_EQ(Lines(), (Names{"[ ] Этикетка 1", "[ ] Этикетка 2", "[ ] Этикетка 3"}));
}

TEST_F(SetupLabelPage, EditOpensTheDesignerOnTheTemplate) {
    OpenPage();
    WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    // In an empty folder, Create makes "Этикетка 1".
    setup->ButtonCreateBarCode->click();
    ASSERT_EQ(list->count(), 1);
    const std::string stored = dir.ReadFile("Этикетка 1.fr3");
    Select("Этикетка 1");
    std::string seen;
    // Modals other than the designer make the answer register itself again for the next modal,
    // until the designer shows.
    std::function<void(QWidget*)> closeDesigner = [&](QWidget* modal) {
        if (modal->objectName() != "FormLabelDesigner") {
            WhenModal(closeDesigner);
            return;
        }
        seen = modal->windowTitle().toStdString();
        static_cast<QDialog*>(modal)->reject();
    };
    WhenModal(closeDesigner);
    setup->ButtonRepEdit->click();
    EXPECT_NE(seen.find("Этикетка 1"), std::string::npos) << seen;
    // Rejecting the designer leaves the template's bytes as they were.
    EXPECT_EQ(dir.ReadFile("Этикетка 1.fr3"), stored) << "closed without saving";
}

TEST_F(SetupLabelPage, DeleteAsksAndLeavesThePrintListUntilItIsLoadedAgain) {
    Template("a");
    Template("b");
    PrintList({{"a", ""}, {"b", ""}});
    OpenPage();
    Select("a");
    WhenModal([this](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Внимание");
        // The question names the template by its full path.
        EXPECT_EQ(modal->findChild<QLabel*>("sPanel1")->text().toStdString(),
                  "Действительно удалить файл '" + dir.File("a.fr3") + "' ?");
        static_cast<QDialog*>(modal)->reject();
    });
    setup->ButtonRepDel->click();
    EXPECT_TRUE(std::filesystem::exists(dir.File("a.fr3"))) << "answered no";

    WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
    setup->ButtonRepDel->click();
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.fr3")));
    EXPECT_EQ(Lines(), (Names{"[x] b"}));
    // Deleting fills the list anew, which drops the selection.
    EXPECT_FALSE(setup->ButtonRepDel->isEnabled()) << "nothing is selected after the list is filled anew";
    // The in-memory print list still holds the deleted template.
    EXPECT_EQ(Entries(), (Names{"a.fr3 -> ", "b.fr3 -> "}));

    window->close();
    LABEL_REPORT_LIST saved;
    saved.LoadFrom(dir.File(kReportsFileName));
    // After the main window closes, Reports.ini holds only the template that still exists.
    ASSERT_EQ(saved.Count(), 1);
    EXPECT_EQ(saved.At(0)->fileName, dir.File("b.fr3"));
}

TEST_F(SetupLabelPage, ExportAndImport) {
    Template("x", "data folder");
    Template("y", "to export");
    TempDir other;
    ASSERT_TRUE(other.WriteFile("x.fr3", "from elsewhere"));
    OpenPage();

    Select("y");
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Экспорт этикетки");
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // The export dialog saves rather than opens, and adds the .fr3 suffix to a name typed
        // without it.
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->defaultSuffix(), "fr3");
        EXPECT_EQ(dialog->nameFilters(), QStringList{"Файлы этикеток (*.fr3)"});
        dialog->selectFile(QString::fromStdString(other.File("exported")));
        static_cast<QDialog*>(dialog)->accept();
    });
    setup->pmRepExport->trigger();
    // "exported" became "exported.fr3" through the default suffix.
    EXPECT_EQ(other.ReadFile("exported.fr3"), "to export");

    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Импорт этикетки");
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        dialog->selectFile(QString::fromStdString(other.File("x.fr3")));
        static_cast<QDialog*>(dialog)->accept();
    });
    setup->pmRepImport->trigger();
    // A template with the same name in the data folder is replaced by the imported one.
    EXPECT_EQ(dir.ReadFile("x.fr3"), "from elsewhere") << "replaced without a question";

    AnswerFileDialog(other.File("exported.fr3"));
    setup->pmRepImport->trigger();
    EXPECT_EQ(Lines(), (Names{"[ ] exported", "[ ] x", "[ ] y"}));

    // Importing a template that already lies in the data folder leaves its contents and the list
    // unchanged.
    AnswerFileDialog(dir.File("y.fr3"));
    setup->pmRepImport->trigger();
    EXPECT_EQ(dir.ReadFile("y.fr3"), "to export");
    EXPECT_EQ(Lines(), (Names{"[ ] exported", "[ ] x", "[ ] y"}));
}

// An imported template is a file of the data folder like any other: it
// gets the mode new files there get, whatever the mode of the file it was
// copied from. One that already is a template of the folder, letter case
// aside, is not copied beside itself.
TEST_F(SetupLabelPage, ImportedTemplatesBelongToTheDataFolder) {
    TempDir other;
    ASSERT_TRUE(other.WriteFile("private.fr3", "mine"));
    ASSERT_TRUE(other.WriteFile("tool.fr3", "runnable"));
    ::chmod(other.File("private.fr3").c_str(), 0600);
    ::chmod(other.File("tool.fr3").c_str(), 0775);
    Template("shared", "old");
    ::chmod(dir.File("shared.fr3").c_str(), 0600);
    ASSERT_TRUE(other.WriteFile("shared.fr3", "new"));
    // A template whose extension is upper-case is still listed as a template.
    ASSERT_TRUE(dir.WriteFile("UPPER.FR3", "upper"));
    OpenPage();
    // New files in the folder get 0666 less the process umask; with a umask of 022 that is 0644.
    const mode_t folderMode = 0666 & ~ProcessUmask();
    for (const char* name : {"private", "tool", "shared"}) {
        SCOPED_TRACE(name);
        AnswerFileDialog(other.File(std::string(name) + ".fr3"));
        setup->pmRepImport->trigger();
        struct stat st {};
        ASSERT_EQ(::stat(dir.File(std::string(name) + ".fr3").c_str(), &st), 0);
        // Only the permission bits are compared, so the file-type bits of st_mode are ignored.
        EXPECT_EQ(st.st_mode & 07777, folderMode);
    }
    EXPECT_EQ(dir.ReadFile("shared.fr3"), "new");

    AnswerFileDialog(dir.File("UPPER.FR3"));
    setup->pmRepImport->trigger();
    // Importing the folder's own file, even under another letter case, makes no second copy.
    EXPECT_FALSE(std::filesystem::exists(dir.File("UPPER.fr3")));
    EXPECT_EQ(dir.ReadFile("UPPER.FR3"), "upper");
    // The sort ignores letter case: "UPPER" comes after "tool", where plain byte order would put
    // it first.
    EXPECT_EQ(Lines(), (Names{"[ ] private", "[ ] shared", "[ ] tool", "[ ] UPPER"}));
}

TEST_F(SetupLabelPage, CommandsNeedingATemplateDoNothingWithoutOne) {
    Template("a");
    OpenPage();
    // Clearing both the current row and the selection leaves no template chosen for any command.
    list->setCurrentRow(-1);
    list->clearSelection();
    setup->ButtonRepDel->click();
    setup->ButtonRepEdit->click();
    setup->pmRepRenaame->trigger();
    setup->pmRepExport->trigger();
    // None of the four commands opened a dialog, and the template was not touched.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.File("a.fr3")));
}

} // namespace
} // namespace kelvo::test
