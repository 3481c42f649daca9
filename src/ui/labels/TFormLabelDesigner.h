/*
 * A modal QDialog that edits its own LabelLayout value, built from the caller's const layout, and
 * also keeps the file name and label values by value. Callers read results back through Layout(),
 * Saved(), Modified() and LastError(). The undo history is a vector of whole LabelLayout copies,
 * so each step costs one full layout. The editor widgets are held only as raw pointers.
 */
#pragma once
// The label designer: a modal window on one layout. Page size and margins;
// adding, selecting, moving, resizing and deleting text, barcode and picture
// objects; editing their properties; undo of the last steps; saving to the
// template file.
#include "labels/engine/LabelLayout.h"
#include "labels/engine/LabelValues.h"

#include <QDialog>

#include <string>
#include <vector>

// Forward declarations are enough here because the dialog stores these widgets only by pointer.
// This keeps their Qt headers out of every file that includes this one.
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace kelvo {

class LabelCanvas;

class TFormLabelDesigner : public QDialog {
    Q_OBJECT
public:
    TFormLabelDesigner(const LabelLayout& layout, std::string fileName, const LabelValues& values,
                       QWidget* parent = nullptr);

    // Returns a reference into the dialog, valid only while the dialog object lives, so copy it
    // before the dialog is destroyed.
    const LabelLayout& Layout() const { return layout_; }
    // True once the layout has been saved to the file.
    bool Saved() const { return saved_; }
    bool Modified() const { return modified_; }
    const std::string& LastError() const { return lastError_; }
    LabelCanvas* Canvas() const { return canvas_; }

public slots:
    bool Save();
    void Undo();
    void AddMemo();
    void AddBarcode();
    void AddPicture();
    void DeleteSelected();
    // Puts the image file into the selected picture object.
    bool LoadPicture(const QString& path);
    // Overrides QDialog::reject, which Qt calls on Escape and when the window is closed, so those
    // paths run this class's code instead of a plain dismissal.
    void reject() override;

private:
    void BuildToolBar(QVBoxLayout* root);
    QGroupBox* BuildPageGroup();
    QGroupBox* BuildObjectGroup();
    QDoubleSpinBox* MmEdit(const char* name, double min, double max);
    void ConnectEditors();
    // Takes the object by value, so the caller's own instance is not kept.
    void AddObject(LabelObject o);
    std::string NextName(const std::string& base, bool firstPlain) const;
    LabelObject* Current();
    void PushUndo(const char* key);
    void Changed();
    void LoadPageEditors();
    void LoadObjectEditors();
    void LoadObjectList();
    void ApplyPage();
    void ApplyObject(const char* key);
    void ChoosePictureFile();
    void InsertVariable();

    LabelLayout layout_;
    std::string fileName_;
    LabelValues values_;
    // Each entry is a full copy of the layout, not a difference between steps.
    std::vector<LabelLayout> undo_;
    std::string lastUndoKey_;
    bool saved_ = false;
    bool modified_ = false;
    bool loading_ = false;
    std::string lastError_;

    LabelCanvas* canvas_;
    QPushButton* buttonUndo_ = nullptr;
    QDoubleSpinBox* pageWidth_ = nullptr;
    QDoubleSpinBox* pageHeight_ = nullptr;
    QDoubleSpinBox* marginLeft_ = nullptr;
    QDoubleSpinBox* marginTop_ = nullptr;
    QDoubleSpinBox* marginRight_ = nullptr;
    QDoubleSpinBox* marginBottom_ = nullptr;
    QListWidget* objects_ = nullptr;
    QGroupBox* objectGroup_ = nullptr;
    QLineEdit* name_ = nullptr;
    QDoubleSpinBox* left_ = nullptr;
    QDoubleSpinBox* top_ = nullptr;
    QDoubleSpinBox* width_ = nullptr;
    QDoubleSpinBox* height_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QComboBox* variable_ = nullptr;
    QPushButton* insertVariable_ = nullptr;
    QFontComboBox* font_ = nullptr;
    QSpinBox* fontSize_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QComboBox* hAlign_ = nullptr;
    QComboBox* vAlign_ = nullptr;
    QComboBox* rotation_ = nullptr;
    QCheckBox* wordWrap_ = nullptr;
    QCheckBox* frame_ = nullptr;
    QComboBox* barType_ = nullptr;
    QDoubleSpinBox* ratio_ = nullptr;
    QDoubleSpinBox* zoom_ = nullptr;
    QCheckBox* showText_ = nullptr;
    QCheckBox* checkSum_ = nullptr;
    QPushButton* pictureFile_ = nullptr;
};

} // namespace kelvo
