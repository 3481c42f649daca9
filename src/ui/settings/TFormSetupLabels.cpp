// The label page: the template files of the data folder, the print list and
// the printers.
#include "labels/LABEL_REPORT_LIST.h"
#include "labels/LabelTemplates.h"
#include "labels/TemplateFiles.h"
#include "labels/engine/LabelPrinting.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "ui/dialogs/Dialogs.h"
#include "ui/labels/TFormBarcode.h"
#include "ui/main/TFormObdTest.h"
#include "ui/settings/TFormSetup.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace kelvo {

namespace {

// Filter of the export and import dialogs. LabelFileDialog also appends fr3 to names typed without
// an extension.
constexpr const char* kFileFilter = "Файлы этикеток (*.fr3)";
// Passed as the IMEI to the barcode form in preview mode.
constexpr const char* kNoImei = "000000000000000";
// The printer the last line of ListBox1 stands for: "pdf:FOLDER", or empty
// until a folder has been chosen.
constexpr int kPrinterRole = Qt::UserRole;

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

std::string Text(const QString& text) {
    return text.toStdString();
}

// Caption of the file-printer line. Without a folder it only invites the operator to choose one.
QString FilePrinterCaption(const std::string& printer) {
    std::string folder;
    if (!IsFilePrinter(printer, &folder))
        return "PDF-файлы в папку...";
    return Text("PDF-файлы в папку " + folder);
}

// Name order with numbers by value ("Этикетка 2" before "Этикетка 10"),
// letter case aside, whatever the system's locale.
bool NaturalLess(const QString& a, const QString& b) {
    // Walks both strings together. Where both have a digit run at the current point, the runs are
    // compared as numbers.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype si = i, sj = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            // Leading zeros are dropped, and a longer run is the larger number. Runs of equal
            // length compare digit by digit: "2" against "10" gives length 1 < 2, so true. "007"
            // against "7" are equal, and the walk goes on.
            const QString na = a.mid(si, i - si).remove(QRegularExpression("^0+"));
            const QString nb = b.mid(sj, j - sj).remove(QRegularExpression("^0+"));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (const int c = na.compare(nb); c != 0)
                return c < 0;
            continue;
        }
        // Case-folded characters compare by their UTF-16 value, not by the locale.
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // When one string runs out, the one with fewer characters left sorts first. Equal remainders
    // give false both ways, so stable_sort keeps such names in listing order.
    return a.size() - i < b.size() - j;
}

// The caller owns the returned dialog.
QFileDialog* LabelFileDialog(QWidget* owner, const char* title) {
    auto* dialog = new QFileDialog(owner, title, Text(DataDir()), kFileFilter);
    dialog->setDefaultSuffix("fr3");
    return dialog;
}

} // namespace

void TFormSetup::FillPrinters() {
    ListBox1->clear();
    for (const std::string& name : InstalledPrinters())
        ListBox1->addItem(Text(name));
    const std::string stored = ReadText(*IniFile, Keys::Printer);
    const std::string file = IsFilePrinter(stored) ? stored : std::string();
    // The file-printer line always goes last, and SelectPrinter, SelectedPrinter and
    // ChooseFileFolder find it as the last row. Its role holds the stored printer when that is a
    // file printer; otherwise it holds an empty string.
    auto* item = new QListWidgetItem(FilePrinterCaption(file), ListBox1);
    item->setData(kPrinterRole, Text(file));
    SelectPrinter(stored);
}

std::string TFormSetup::SelectedPrinter() const {
    // Returns empty when nothing is selected. The last line yields its role value, which stays
    // empty until a folder has been chosen.
    const QListWidgetItem* item = ListBox1->currentItem();
    if (item == nullptr || !item->isSelected())
        return {};
    if (ListBox1->row(item) == ListBox1->count() - 1)
        return Text(item->data(kPrinterRole).toString());
    return Text(item->text());
}

// A file printer selects the last line, which then shows its folder.
void TFormSetup::SelectPrinter(const std::string& printer) {
    // Kept even for a printer that no line matches, so a cancelled folder choice can restore the
    // previous state.
    shownPrinter_ = printer;
    ListBox1->clearSelection();
    ListBox1->setCurrentRow(-1);
    if (printer.empty())
        return;
    if (IsFilePrinter(printer)) {
        QListWidgetItem* last = ListBox1->item(ListBox1->count() - 1);
        last->setData(kPrinterRole, Text(printer));
        last->setText(FilePrinterCaption(printer));
        ListBox1->setCurrentItem(last);
        return;
    }
    // Only the lines before the file-printer line are searched. An unknown name leaves no line
    // selected.
    for (int i = 0; i + 1 < ListBox1->count(); ++i)
        if (Text(ListBox1->item(i)->text()) == printer) {
            ListBox1->setCurrentRow(i);
            return;
        }
}

std::string TFormSetup::SelectedPath() const {
    const int row = SelectedTemplate();
    return row >= 0 ? templatePaths_[row] : std::string();
}

int TFormSetup::SelectedTemplate() const {
    const QListWidgetItem* item = CheckListBox1->currentItem();
    if (item == nullptr || !item->isSelected())
        return -1;
    const int row = CheckListBox1->row(item);
    // A row beyond the known paths counts as no selection.
    return row < static_cast<int>(templatePaths_.size()) ? row : -1;
}

// The files in name order (numbers by value), as a file browser lists them.
void TFormSetup::FillLabelPage() {
    // Holds back CheckListBox1Click and CheckListBox1ClickCheck while the lists are cleared and
    // refilled, so the rebuild neither adds nor removes print entries.
    filling_ = true;
    ListBox1->clearSelection();
    ListBox1->setCurrentRow(-1);
    shownPrinter_.clear();
    CheckListBox1->clear();
    templatePaths_ = ListTemplateFiles(DataDir());
    std::stable_sort(
        templatePaths_.begin(), templatePaths_.end(),
        [](const std::string& a, const std::string& b) { return NaturalLess(Text(a), Text(b)); });
    for (const std::string& path : templatePaths_) {
        auto* item = new QListWidgetItem(Text(TemplateDisplayName(path)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Checked when the path has an entry in LabelReports.
        item->setCheckState(LabelReports.Find(path) != nullptr ? Qt::Checked : Qt::Unchecked);
        CheckListBox1->addItem(item);
    }
    filling_ = false;
    // Run after filling ends, to set the buttons and the printer for whatever selection remains.
    CheckListBox1Click();
}

void TFormSetup::CheckListBox1Click() {
    if (filling_)
        return;
    filling_ = true;
    // The printer list is cleared first, so it shows a printer only for a checked template that
    // has an entry.
    ListBox1->clearSelection();
    ListBox1->setCurrentRow(-1);
    shownPrinter_.clear();
    const int row = SelectedTemplate();
    ButtonRepEdit->setEnabled(row >= 0);
    ButtonRepDel->setEnabled(row >= 0);
    if (row >= 0 && CheckListBox1->item(row)->checkState() == Qt::Checked)
        if (const LABEL_REPORT* entry = LabelReports.Find(templatePaths_[row]))
            SelectPrinter(entry->printer);
    filling_ = false;
}

void TFormSetup::CheckListBox1ClickCheck(QListWidgetItem* item) {
    if (filling_)
        return;
    const int row = CheckListBox1->row(item);
    if (row < 0 || row >= static_cast<int>(templatePaths_.size()))
        return;
    // A newly checked template gets the printer selected at that moment, which may be none.
    // Unchecking drops the template's entry.
    if (item->checkState() == Qt::Checked)
        LabelReports.SetEntry(templatePaths_[row], SelectedPrinter());
    else
        LabelReports.Remove(templatePaths_[row]);
}

void TFormSetup::ListBox1Click(QListWidgetItem* item) {
    if (filling_ || item == nullptr)
        return;
    std::string printer = Text(item->text());
    // Clicking the last line asks for a folder first. On success, printer becomes the file-printer
    // prefix plus the chosen folder.
    if (ListBox1->row(item) == ListBox1->count() - 1 && !ChooseFileFolder(printer)) {
        // No folder chosen: the list shows what it showed before the click.
        filling_ = true;
        SelectPrinter(shownPrinter_);
        filling_ = false;
        return;
    }
    AssignPrinter(printer);
}

bool TFormSetup::ChooseFileFolder(std::string& printer) {
    std::string folder;
    // The folder dialog starts in the folder of the shown file printer, else in the last line's
    // stored folder, else in the data folder.
    if (!IsFilePrinter(shownPrinter_, &folder))
        IsFilePrinter(Text(ListBox1->item(ListBox1->count() - 1)->data(kPrinterRole).toString()), &folder);
    QFileDialog dialog(this, "Папка для PDF-файлов этикеток", Text(folder.empty() ? DataDir() : folder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    printer = kFilePrinterPrefix + Text(dialog.selectedFiles().front());
    return true;
}

void TFormSetup::AssignPrinter(const std::string& printer) {
    filling_ = true;
    SelectPrinter(printer);
    filling_ = false;
    // Stored as the printer setting whether or not a template is selected.
    WriteText(*IniFile, Keys::Printer, printer);
    const int row = SelectedTemplate();
    // Only a checked template with an entry receives the new printer; otherwise only the setting
    // changes.
    if (row < 0 || CheckListBox1->item(row)->checkState() != Qt::Checked)
        return;
    if (LABEL_REPORT* entry = LabelReports.Find(templatePaths_[row]))
        entry->printer = printer;
}

void TFormSetup::ButtonCreateBarCodeClick() {
    TFormBarcode form(this, TFormBarcode::ModePreview, owner_->NCompText(), kNoImei, std::string(),
                      std::string());
    form.exec();
    // The template list is reread after the form closes.
    FillLabelPage();
}

void TFormSetup::ButtonRepEditClick() {
    const std::string path = SelectedPath();
    if (path.empty())
        return;
    const LABEL_REPORT* entry = LabelReports.Find(path);
    // Design mode receives the stored IMEI and the template's printer from the print list, which
    // is empty when the template has no entry.
    TFormBarcode form(this, TFormBarcode::ModeDesign, owner_->NCompText(), ReadText(*IniFile, Keys::IMEI),
                      entry != nullptr ? entry->printer : std::string(), path);
    form.exec();
}

void TFormSetup::ButtonRepDelClick() {
    const std::string path = SelectedPath();
    if (path.empty())
        return;
    if (!Confirm(this, "Действительно удалить файл '" + path + "' ?", "Внимание"))
        return;
    DeleteTemplate(path);
    FillLabelPage();
}

void TFormSetup::pmRepRenaameClick() {
    const std::string path = SelectedPath();
    if (path.empty())
        return;
    std::string name = TemplateDisplayName(path);
    if (!InputText(this, "Изменение названия", "Введите новое название этикетки...", name))
        return;
    // LabelReports is passed along with the rename.
    RenameTemplate(DataDir(), path, name, LabelReports);
    FillLabelPage();
}

void TFormSetup::pmRepExportClick() {
    const std::string path = SelectedPath();
    if (path.empty())
        return;
    std::unique_ptr<QFileDialog> dialog(LabelFileDialog(this, "Экспорт этикетки"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The current file name is offered as the export name.
    dialog->selectFile(QFileInfo(Text(path)).fileName());
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    CopyFileReplacing(path, Text(dialog->selectedFiles().front()));
}

void TFormSetup::pmRepImportClick() {
    std::unique_ptr<QFileDialog> dialog(LabelFileDialog(this, "Импорт этикетки"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    ImportTemplate(DataDir(), Text(dialog->selectedFiles().front()));
    FillLabelPage();
}

} // namespace kelvo
