#pragma once
// The label window: opens one template (creating it from the built-in layout
// when its file is missing), fills it with the kit number and IMEI, previews
// it, prints it with or without the print dialog, and opens the designer.
// Lives for one creation, edit or print of one template.
#include "labels/engine/LabelLayout.h"
#include "labels/engine/LabelPrinting.h"
#include "labels/engine/LabelValues.h"

#include <QDialog>

#include <string>

class QPushButton;

namespace kelvo {

class LabelPreview;

class TFormBarcode : public QDialog {
    Q_OBJECT
public:
    enum Mode { ModePreview = 0, ModeDesign = 1 };

    // fileName empty: a new template "Этикетка N.fr3" in the data folder.
    // Design mode opens the designer as soon as the window is shown and
    // closes the window when the designer is closed.
    TFormBarcode(QWidget* owner, int mode, std::string kitNumber, std::string imei, std::string printer,
                 std::string fileName);
    ~TFormBarcode() override;

    // Prints the opened template without any dialog on the window's printer,
    // else the "Printer" setting, else the layout's own printer, else the
    // system's default printer. The label is drawn, read back and handed to
    // the printer off the window thread; the window thread meanwhile keeps
    // drawing windows and serving the worker, but holds input back. False
    // with LastError() (the reason) when nothing printed.
    bool PrintNow();

    bool Busy() const { return busy_; }
    bool Opened() const { return opened_; }
    const std::string& LastError() const { return lastError_; }
    // The outcome of the last PrintNow: parts left out of a printed label.
    const LabelPrintResult& LastResult() const { return result_; }
    // The display name of the template (file name without folder and extension).
    std::string TemplateName() const;
    const std::string& FileName() const { return fileName_; }
    const LabelLayout& Layout() const { return layout_; }
    // The printer the last PrintNow printed on (empty: the default printer).
    const std::string& UsedPrinter() const { return usedPrinter_; }
    // The PDF written by the last PrintNow on a file printer.
    const std::string& OutputFile() const { return outputFile_; }

public slots:
    void BitBtnPrintClick();
    void BitBtnEditClick();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void OpenTemplate();
    void FillBarcodes();
    void RefreshPreview();
    bool OpenDesigner();
    std::string DocumentName() const;

    int mode_;
    std::string kitNumber_;
    std::string imei_;
    std::string printer_;
    std::string fileName_;
    LabelLayout fileLayout_; // as stored in the file
    LabelLayout layout_;     // filled in
    LabelValues values_;
    bool opened_ = false;
    bool busy_ = false;
    bool designerPending_ = false;
    bool shown_ = false;
    std::string lastError_;
    LabelPrintResult result_;
    std::string usedPrinter_;
    std::string outputFile_;
    LabelPreview* preview_;
    QPushButton* bitBtnEdit_;
    QPushButton* bitBtnPrint_;
};

} // namespace kelvo
