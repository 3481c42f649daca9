#include "ui/labels/TFormBarcode.h"

#include "labels/LabelTemplates.h"
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/Fr3Reader.h"
#include "labels/engine/Fr3Writer.h"
#include "labels/engine/LabelPrinting.h"
#include "labels/engine/LabelRenderer.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "ui/labels/LabelPreview.h"
#include "ui/labels/PrintLabels.h"
#include "ui/labels/TFormLabelDesigner.h"
#include "ui/labels/WindowGeometry.h"

#include <QComboBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace kelvo {
namespace {

const char* const kCaption = "Штрих-код этикетка";
const char* const kBarcodeNames[] = {"BarCode", "BarCode1", "BarCode2", "BarCode3", "BarCode4"};

LabelPrintOptions OptionsFromSettings() {
    LabelPrintOptions options;
    if (IniFile != nullptr) {
        options.verify = ReadBool(*IniFile, Keys::VerifyLabels);
        options.pdfDpi = ReadInt(*IniFile, Keys::PdfDpi);
    }
    options.pdfDpi = FilePrinterDpi(options);
    return options;
}

// Runs job on a thread of its own. Meanwhile the window thread keeps
// painting and serving the worker's calls, so a busy line's window never
// freezes; keys and clicks wait until the job is done, so no second print
// starts inside this one.
LabelPrintResult RunOffWindowThread(std::function<LabelPrintResult()> job) {
    LabelPrintResult result;
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create([&result, &job] { result = job(); }));
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    return result;
}

// Qt's print dialog starts on an installed printer even when it is given a
// file printer; a label meant for a file must not go to paper unasked, so the
// dialog's file entry (the last one) is chosen, with the file name kept.
void SelectFileOutput(QPrintDialog& dialog, const QString& fileName) {
    auto* printers = dialog.findChild<QComboBox*>("printers");
    if (printers != nullptr && printers->count() > 0)
        printers->setCurrentIndex(printers->count() - 1);
    if (auto* name = dialog.findChild<QLineEdit*>("filename"))
        name->setText(fileName);
}

} // namespace

TFormBarcode::TFormBarcode(QWidget* owner, int mode, std::string kitNumber, std::string imei,
                           std::string printer, std::string fileName)
    : QDialog(owner), mode_(mode), kitNumber_(std::move(kitNumber)), imei_(std::move(imei)),
      printer_(std::move(printer)), fileName_(std::move(fileName)), preview_(new LabelPreview(this)),
      bitBtnEdit_(new QPushButton(QString::fromUtf8("Редактирование"), this)),
      bitBtnPrint_(new QPushButton(QString::fromUtf8("Печать"), this)) {
    setObjectName("FormBarcode");
    setWindowTitle(QString::fromUtf8(kCaption));
    resize(560, 420);
    bitBtnEdit_->setObjectName("BitBtnEdit");
    bitBtnPrint_->setObjectName("BitBtnPrint");
    bitBtnEdit_->setAutoDefault(false);
    bitBtnPrint_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    // "Редактирование" takes the left half of the bar, "Печать" the rest.
    buttons->addWidget(bitBtnEdit_, 1);
    buttons->addWidget(bitBtnPrint_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(preview_, 1);
    layout->addLayout(buttons);
    connect(bitBtnPrint_, &QPushButton::clicked, this, &TFormBarcode::BitBtnPrintClick);
    connect(bitBtnEdit_, &QPushButton::clicked, this, &TFormBarcode::BitBtnEditClick);
    RestoreWindowPos(this, Sections::FormBarcode);

    values_ = MakeLabelValues(imei_, kitNumber_);
    OpenTemplate();
    if (mode_ == ModeDesign && opened_)
        designerPending_ = true;
    else
        RefreshPreview();
}

TFormBarcode::~TFormBarcode() = default;

void TFormBarcode::OpenTemplate() {
    if (fileName_.empty())
        fileName_ = NewTemplatePath(DataDir());
    // Only a missing file becomes a new template: an unreadable one is left
    // alone, so a damaged template is never overwritten with the default.
    if (!TemplateFileExists(fileName_) && !WriteFr3File(fileName_, DefaultLabelLayout(), &lastError_))
        return;
    if (!ReadFr3File(fileName_, &fileLayout_, &lastError_))
        return;
    layout_ = fileLayout_;
    FillBarcodes();
    opened_ = true;
}

void TFormBarcode::FillBarcodes() {
    for (const char* name : kBarcodeNames) {
        LabelObject* o = layout_.FindObject(name);
        if (o != nullptr && o->kind == LabelObjectKind::Barcode)
            o->text = imei_;
    }
    LabelObject* nc = layout_.FindObject("BarCodeNComp");
    if (nc != nullptr && nc->kind == LabelObjectKind::Barcode)
        nc->text = kitNumber_;
}

void TFormBarcode::RefreshPreview() {
    if (!opened_) {
        preview_->ShowMessage(QString::fromStdString(lastError_));
        bitBtnPrint_->setEnabled(false);
        bitBtnEdit_->setEnabled(false);
        return;
    }
    preview_->SetLabel(layout_, values_);
}

std::string TFormBarcode::DocumentName() const {
    return TemplateName() + " " + kitNumber_ + " " + imei_;
}

std::string TFormBarcode::TemplateName() const {
    return TemplateDisplayName(fileName_);
}

bool TFormBarcode::PrintNow() {
    busy_ = true;
    usedPrinter_.clear();
    outputFile_.clear();
    result_ = LabelPrintResult{};
    if (opened_) {
        std::string printer = printer_;
        if (printer.empty() && IniFile != nullptr)
            printer = ReadText(*IniFile, Keys::Printer);
        values_ = MakeLabelValues(imei_, kitNumber_);
        // The printer list and the default printer are read here, on the
        // window thread, as the platform's print support wants them read.
        usedPrinter_ = ChoosePrinter(printer, layout_.printer);
        const std::string target = usedPrinter_.empty() ? DefaultPrinterName() : usedPrinter_;
        setWindowTitle(QString::fromStdString(target));
        const LabelPrintOptions options = OptionsFromSettings();
        if (target.empty())
            result_.reason = kNoDefaultPrinter;
        else
            result_ =
                RunOffWindowThread([layout = layout_, values = values_, target, name = DocumentName(),
                                    options] { return PrintLabel(layout, values, target, name, options); });
        lastError_ = result_.reason;
        outputFile_ = result_.outputFile;
    } else {
        result_.reason = lastError_;
    }
    busy_ = false;
    return result_.printed;
}

void TFormBarcode::BitBtnPrintClick() {
    if (!opened_)
        return;
    const std::string chosen = ChoosePrinter(printer_, layout_.printer);
    const LabelPrintOptions options = OptionsFromSettings();
    QPrinter printer(QPrinter::PrinterResolution);
    std::string folder;
    if (IsFilePrinter(chosen, &folder)) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(
            QString::fromStdString(FilePrinterOutput(folder, DocumentName(), &lastError_)));
    } else if (!chosen.empty()) {
        printer.setPrinterName(QString::fromStdString(chosen));
    }
    printer.setDocName(QString::fromStdString(DocumentName()));
    SetupPrinterForLayout(printer, layout_.page, LabelPrinterDpi(chosen, options));
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    // The dialog fills its printer list when it is shown.
    if (!folder.empty())
        QTimer::singleShot(0, &dialog,
                           [&dialog, &printer] { SelectFileOutput(dialog, printer.outputFileName()); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The operator may have chosen another printer or a file.
    printer.setResolution(printer.outputFormat() == QPrinter::PdfFormat
                              ? FilePrinterDpi(options)
                              : LabelPrinterDpi(printer.printerName().toStdString(), options));
    values_ = MakeLabelValues(imei_, kitNumber_);
    result_ = RunOffWindowThread(
        [this, &printer, options] { return PrintLabelOn(printer, layout_, values_, options); });
    if (!result_.printed) {
        lastError_ = result_.reason;
        QMessageBox::critical(
            this, QString::fromUtf8("Ошибка"),
            QString::fromStdString(std::string(kLabelNotPrinted) + TemplateName() + ": " + lastError_));
        return;
    }
    accept();
}

bool TFormBarcode::OpenDesigner() {
    // The designer edits the template as stored: barcode samples stay
    // samples, the IMEI filled in here is not written into the file.
    TFormLabelDesigner designer(fileLayout_, fileName_, values_, this);
    designer.exec();
    if (!designer.Saved())
        return false;
    fileLayout_ = designer.Layout();
    layout_ = fileLayout_;
    FillBarcodes();
    return true;
}

void TFormBarcode::BitBtnEditClick() {
    if (!opened_)
        return;
    OpenDesigner();
    RefreshPreview();
}

void TFormBarcode::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F3) {
        BitBtnEditClick();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFormBarcode::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    shown_ = true;
    if (!designerPending_)
        return;
    designerPending_ = false;
    QTimer::singleShot(0, this, [this] {
        OpenDesigner();
        reject();
    });
}

void TFormBarcode::hideEvent(QHideEvent* e) {
    if (shown_)
        SaveWindowPos(this, Sections::FormBarcode);
    QDialog::hideEvent(e);
}

} // namespace kelvo
