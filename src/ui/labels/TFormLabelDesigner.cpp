/*
 * Edits a copy of a label layout. The canvas draws and changes that copy through a pointer, the
 * side editors show the page and the selected object, and ApplyPage or ApplyObject writes each
 * editor change straight back. Before each change the whole layout is pushed onto an undo stack.
 * The loading_ flag is raised while the code itself fills the editors or the object list, so their
 * change signals neither write back nor push undo. Save writes the copy to the template file;
 * closing with unsaved changes asks first.
 */
#include "ui/labels/TFormLabelDesigner.h"

#include "labels/LabelTemplates.h"
#include "labels/engine/Fr3Writer.h"
#include "labels/engine/LabelRenderer.h"
#include "labels/engine/PropData.h"
#include "ui/labels/LabelCanvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

namespace kelvo {
namespace {

// At most this many layout snapshots are kept; PushUndo drops the oldest one beyond it.
constexpr size_t kUndoDepth = 100;

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// These are the names offered for insertion into a text, in the form [NAME].
const char* const kVariables[] = {"NCOMP", "IMEI", "PO", "YEAR", "MONTH", "DATE"};

struct BarTypeItem {
    const char* barType;
    const char* caption;
};
// Each barType is stored as its combo item's data, so a layout whose barType is not in this table
// shows no item selected.
const BarTypeItem kBarTypes[] = {
    {"bcCode39", "Code 39"},      {"bcCode39Extended", "Code 39 Extended"},
    {"bcCode128", "Code 128"},    {"bcCode128A", "Code 128 A"},
    {"bcCode128B", "Code 128 B"}, {"bcCode128C", "Code 128 C"},
    {"bcCodeEAN13", "EAN-13"},    {"bcCodeEAN8", "EAN-8"},
};

// Font heights are negative pixel heights at 96 dpi; points are |height| * 72 / 96, rounded, so
// -13 gives 9.75, shown as 10.
int PointsFromHeight(int height) {
    return static_cast<int>(std::lround(std::abs(height) * 72.0 / 96.0));
}

// This is the inverse, negated: 10 points give -13.33, stored as -13, which PointsFromHeight turns
// back into 10.
int HeightFromPoints(int points) {
    return -static_cast<int>(std::lround(points * 96.0 / 72.0));
}

// Object geometry is kept in template units while the editors show millimetres; kUnitsPerMm links
// the two.
double ToMm(double units) {
    return units / kUnitsPerMm;
}

double ToUnits(double mm) {
    return mm * kUnitsPerMm;
}

QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
    auto* b = new QPushButton(U(caption), parent);
    b->setObjectName(name);
    // Turning off auto-default keeps a focused toolbar button from being pressed by Enter.
    b->setAutoDefault(false);
    return b;
}

template <class W>
W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

} // namespace

TFormLabelDesigner::TFormLabelDesigner(const LabelLayout& layout, std::string fileName,
                                       const LabelValues& values, QWidget* parent)
    : QDialog(parent), layout_(layout), fileName_(std::move(fileName)), values_(values),
      canvas_(new LabelCanvas(this)) {
    setObjectName("FormLabelDesigner");
    setWindowTitle(U("Дизайнер этикетки - ") + QString::fromStdString(TemplateDisplayName(fileName_)));
    resize(980, 620);
    auto* root = new QVBoxLayout(this);
    BuildToolBar(root);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("CanvasScroll");
    scroll->setBackgroundRole(QPalette::Dark);
    scroll->setWidget(canvas_);
    auto* side = new QWidget(this);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(BuildPageGroup());
    objects_ = Named(new QListWidget(side), "ListObjects");
    objects_->setMaximumHeight(110);
    sideLayout->addWidget(objects_);
    sideLayout->addWidget(BuildObjectGroup(), 1);
    auto* split = new QSplitter(this);
    split->addWidget(scroll);
    split->addWidget(side);
    split->setStretchFactor(0, 1);
    root->addWidget(split, 1);

    // The canvas gets the layout before the editors are filled, since LoadObjectList and
    // LoadObjectEditors read its selection.
    canvas_->SetLayout(&layout_, &values_);
    LoadPageEditors();
    LoadObjectList();
    LoadObjectEditors();
    // The editors are connected only after the first fill, so filling them cannot write back or
    // push undo.
    ConnectEditors();
    // The undo stack starts empty; PushUndo enables the button.
    buttonUndo_->setEnabled(false);
}

void TFormLabelDesigner::BuildToolBar(QVBoxLayout* root) {
    auto* bar = new QHBoxLayout;
    QPushButton* memo = Button("ButtonAddMemo", "Текст", this);
    QPushButton* barcode = Button("ButtonAddBarcode", "Штрих-код", this);
    QPushButton* picture = Button("ButtonAddPicture", "Рисунок", this);
    QPushButton* del = Button("ButtonDelete", "Удалить", this);
    buttonUndo_ = Button("ButtonUndo", "Отменить", this);
    QPushButton* save = Button("ButtonSave", "Сохранить", this);
    QPushButton* close = Button("ButtonClose", "Закрыть", this);
    // These are the platform's standard undo and save keys, acting through the buttons.
    buttonUndo_->setShortcut(QKeySequence::Undo);
    save->setShortcut(QKeySequence::Save);
    for (QPushButton* b : {memo, barcode, picture, del, buttonUndo_})
        bar->addWidget(b);
    bar->addStretch(1);
    bar->addWidget(save);
    bar->addWidget(close);
    root->addLayout(bar);
    connect(memo, &QPushButton::clicked, this, &TFormLabelDesigner::AddMemo);
    connect(barcode, &QPushButton::clicked, this, &TFormLabelDesigner::AddBarcode);
    connect(picture, &QPushButton::clicked, this, &TFormLabelDesigner::AddPicture);
    connect(del, &QPushButton::clicked, this, &TFormLabelDesigner::DeleteSelected);
    connect(buttonUndo_, &QPushButton::clicked, this, &TFormLabelDesigner::Undo);
    connect(save, &QPushButton::clicked, this, &TFormLabelDesigner::Save);
    // Close goes through reject, which asks about unsaved changes.
    connect(close, &QPushButton::clicked, this, &TFormLabelDesigner::reject);
}

QDoubleSpinBox* TFormLabelDesigner::MmEdit(const char* name, double min, double max) {
    auto* e = Named(new QDoubleSpinBox(this), name);
    e->setRange(min, max);
    e->setDecimals(1);
    e->setSingleStep(0.5);
    e->setSuffix(U(" мм"));
    return e;
}

QGroupBox* TFormLabelDesigner::BuildPageGroup() {
    auto* g = Named(new QGroupBox(U("Страница"), this), "GroupPage");
    auto* f = new QFormLayout(g);
    // The page editors hold the page's own values, which are already millimetres; only the object
    // editors convert.
    pageWidth_ = MmEdit("EditPageWidth", 5, 1000);
    pageHeight_ = MmEdit("EditPageHeight", 5, 1000);
    marginLeft_ = MmEdit("EditMarginLeft", 0, 100);
    marginTop_ = MmEdit("EditMarginTop", 0, 100);
    marginRight_ = MmEdit("EditMarginRight", 0, 100);
    marginBottom_ = MmEdit("EditMarginBottom", 0, 100);
    f->addRow(U("Ширина"), pageWidth_);
    f->addRow(U("Высота"), pageHeight_);
    f->addRow(U("Поле слева"), marginLeft_);
    f->addRow(U("Поле сверху"), marginTop_);
    f->addRow(U("Поле справа"), marginRight_);
    f->addRow(U("Поле снизу"), marginBottom_);
    return g;
}

QGroupBox* TFormLabelDesigner::BuildObjectGroup() {
    objectGroup_ = Named(new QGroupBox(U("Объект"), this), "GroupObject");
    auto* f = new QFormLayout(objectGroup_);
    name_ = Named(new QLineEdit(this), "EditName");
    left_ = MmEdit("EditLeft", -1000, 1000);
    top_ = MmEdit("EditTop", -1000, 1000);
    // Width and height start at 0.5 mm; positions may be negative, which puts objects off the
    // paper.
    width_ = MmEdit("EditWidth", 0.5, 1000);
    height_ = MmEdit("EditHeight", 0.5, 1000);
    text_ = Named(new QPlainTextEdit(this), "EditText");
    text_->setMaximumHeight(60);
    variable_ = Named(new QComboBox(this), "ComboVariable");
    for (const char* v : kVariables)
        variable_->addItem(QString::fromUtf8(v));
    insertVariable_ = Button("ButtonInsertVariable", "Вставить", this);
    auto* varRow = new QHBoxLayout;
    varRow->addWidget(variable_, 1);
    varRow->addWidget(insertVariable_);
    font_ = Named(new QFontComboBox(this), "ComboFont");
    fontSize_ = Named(new QSpinBox(this), "EditFontSize");
    fontSize_->setRange(4, 200);
    bold_ = Named(new QCheckBox(U("Жирный"), this), "CheckBold");
    italic_ = Named(new QCheckBox(U("Курсив"), this), "CheckItalic");
    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(fontSize_);
    styleRow->addWidget(bold_);
    styleRow->addWidget(italic_);
    hAlign_ = Named(new QComboBox(this), "ComboHAlign");
    // The item order must match LabelHAlign and LabelVAlign, since the combo index is cast
    // straight to the enum and back.
    hAlign_->addItems({U("Слева"), U("Справа"), U("По центру"), U("По ширине")});
    vAlign_ = Named(new QComboBox(this), "ComboVAlign");
    vAlign_->addItems({U("Сверху"), U("Снизу"), U("По центру")});
    rotation_ = Named(new QComboBox(this), "ComboRotation");
    // The item index times 90 is the rotation in degrees, so only multiples of 90 can be shown.
    rotation_->addItems({"0", "90", "180", "270"});
    wordWrap_ = Named(new QCheckBox(U("Перенос слов"), this), "CheckWordWrap");
    frame_ = Named(new QCheckBox(U("Рамка"), this), "CheckFrame");
    barType_ = Named(new QComboBox(this), "ComboBarType");
    for (const BarTypeItem& t : kBarTypes)
        barType_->addItem(U(t.caption), QString::fromUtf8(t.barType));
    ratio_ = Named(new QDoubleSpinBox(this), "EditRatio");
    ratio_->setRange(2, 3);
    ratio_->setSingleStep(0.5);
    zoom_ = Named(new QDoubleSpinBox(this), "EditZoom");
    zoom_->setRange(0.5, 10);
    zoom_->setSingleStep(0.5);
    showText_ = Named(new QCheckBox(U("Показывать текст"), this), "CheckShowText");
    checkSum_ = Named(new QCheckBox(U("Контрольная сумма"), this), "CheckCheckSum");
    pictureFile_ = Button("ButtonPictureFile", "Из файла...", this);

    f->addRow(U("Имя"), name_);
    f->addRow(U("Слева"), left_);
    f->addRow(U("Сверху"), top_);
    f->addRow(U("Ширина"), width_);
    f->addRow(U("Высота"), height_);
    f->addRow(U("Текст"), text_);
    f->addRow(U("Переменная"), varRow);
    f->addRow(U("Шрифт"), font_);
    f->addRow(U("Размер"), styleRow);
    f->addRow(U("По горизонтали"), hAlign_);
    f->addRow(U("По вертикали"), vAlign_);
    f->addRow(U("Поворот"), rotation_);
    f->addRow(wordWrap_, frame_);
    f->addRow(U("Тип штрих-кода"), barType_);
    f->addRow(U("Отношение ширин"), ratio_);
    f->addRow(U("Масштаб"), zoom_);
    f->addRow(showText_, checkSum_);
    f->addRow(U("Рисунок"), pictureFile_);
    return objectGroup_;
}

void TFormLabelDesigner::ConnectEditors() {
    using DS = QDoubleSpinBox;
    for (DS* e : {pageWidth_, pageHeight_, marginLeft_, marginTop_, marginRight_, marginBottom_})
        connect(e, &DS::valueChanged, this, [this] { ApplyPage(); });
    // textEdited fires only when the user types, not on setText; each key names the field to write
    // and also groups undo steps.
    connect(name_, &QLineEdit::textEdited, this, [this] { ApplyObject("name"); });
    connect(left_, &DS::valueChanged, this, [this] { ApplyObject("left"); });
    connect(top_, &DS::valueChanged, this, [this] { ApplyObject("top"); });
    connect(width_, &DS::valueChanged, this, [this] { ApplyObject("width"); });
    connect(height_, &DS::valueChanged, this, [this] { ApplyObject("height"); });
    connect(text_, &QPlainTextEdit::textChanged, this, [this] { ApplyObject("text"); });
    connect(font_, &QFontComboBox::currentFontChanged, this, [this] { ApplyObject("font"); });
    connect(fontSize_, &QSpinBox::valueChanged, this, [this] { ApplyObject("fontSize"); });
    connect(bold_, &QCheckBox::toggled, this, [this] { ApplyObject("bold"); });
    connect(italic_, &QCheckBox::toggled, this, [this] { ApplyObject("italic"); });
    connect(hAlign_, &QComboBox::currentIndexChanged, this, [this] { ApplyObject("hAlign"); });
    connect(vAlign_, &QComboBox::currentIndexChanged, this, [this] { ApplyObject("vAlign"); });
    connect(rotation_, &QComboBox::currentIndexChanged, this, [this] { ApplyObject("rotation"); });
    connect(wordWrap_, &QCheckBox::toggled, this, [this] { ApplyObject("wordWrap"); });
    connect(frame_, &QCheckBox::toggled, this, [this] { ApplyObject("frame"); });
    connect(barType_, &QComboBox::currentIndexChanged, this, [this] { ApplyObject("barType"); });
    connect(ratio_, &DS::valueChanged, this, [this] { ApplyObject("ratio"); });
    connect(zoom_, &DS::valueChanged, this, [this] { ApplyObject("zoom"); });
    connect(showText_, &QCheckBox::toggled, this, [this] { ApplyObject("showText"); });
    connect(checkSum_, &QCheckBox::toggled, this, [this] { ApplyObject("checkSum"); });
    connect(insertVariable_, &QPushButton::clicked, this, &TFormLabelDesigner::InsertVariable);
    connect(pictureFile_, &QPushButton::clicked, this, &TFormLabelDesigner::ChoosePictureFile);
    // A row picked in the list selects the object on the canvas, unless the list is being filled.
    connect(objects_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!loading_)
            canvas_->SetSelected(row);
    });
    connect(canvas_, &LabelCanvas::SelectionChanged, this, [this](int index) {
        // The list follows the canvas with loading_ raised, so its row change does not go back to
        // the canvas.
        loading_ = true;
        objects_->setCurrentRow(index);
        loading_ = false;
        // Clearing the key makes the first edit after a selection change a new undo step, even
        // when the previous step had the same field and index.
        lastUndoKey_.clear();
        LoadObjectEditors();
    });
    // The empty key always pushes, so each drag and each arrow press is one undo step.
    connect(canvas_, &LabelCanvas::ChangeStarting, this, [this] { PushUndo(nullptr); });
    connect(canvas_, &LabelCanvas::GeometryChanged, this, [this] {
        Changed();
        // The reload shows the dragged position and size in the editors.
        LoadObjectEditors();
    });
    connect(canvas_, &LabelCanvas::DeleteRequested, this, &TFormLabelDesigner::DeleteSelected);
}

LabelObject* TFormLabelDesigner::Current() {
    const int i = canvas_->Selected();
    if (i < 0 || i >= static_cast<int>(layout_.objects.size()))
        return nullptr;
    return &layout_.objects[static_cast<size_t>(i)];
}

void TFormLabelDesigner::PushUndo(const char* key) {
    // Typing in one field is one step, not one step per character.
    const std::string k =
        key == nullptr ? std::string() : std::string(key) + "#" + std::to_string(canvas_->Selected());
    // The key joins the field and the object index: three letters typed into object 2's name push
    // one snapshot, under name#2, while the same field of another object starts a new step.
    if (!k.empty() && k == lastUndoKey_)
        return;
    lastUndoKey_ = k;
    // The snapshot is taken before the caller changes anything, so undo returns to the state
    // before the change.
    undo_.push_back(layout_);
    if (undo_.size() > kUndoDepth)
        undo_.erase(undo_.begin());
    buttonUndo_->setEnabled(true);
}

void TFormLabelDesigner::Changed() {
    modified_ = true;
    canvas_->update();
}

void TFormLabelDesigner::Undo() {
    if (undo_.empty())
        return;
    const int selected = canvas_->Selected();
    // The whole layout, page and objects, is restored; editors, list and canvas are then rebuilt
    // from it.
    layout_ = std::move(undo_.back());
    undo_.pop_back();
    lastUndoKey_.clear();
    // The layout stays marked modified after an undo, even when it is back to what was opened.
    modified_ = true;
    buttonUndo_->setEnabled(!undo_.empty());
    // SetLayout clears the selection without a signal; SetSelected then restores the old index, or
    // none if the restored layout has fewer objects.
    canvas_->SetLayout(&layout_, &values_);
    LoadPageEditors();
    LoadObjectList();
    canvas_->SetSelected(selected);
    // This reload is needed when the index stays -1: SetSelected then emits nothing, and the
    // editors would not be reloaded.
    LoadObjectEditors();
}

void TFormLabelDesigner::LoadPageEditors() {
    // loading_ keeps these setValue calls from reaching ApplyPage.
    loading_ = true;
    pageWidth_->setValue(layout_.page.paperWidth);
    pageHeight_->setValue(layout_.page.paperHeight);
    marginLeft_->setValue(layout_.page.leftMargin);
    marginTop_->setValue(layout_.page.topMargin);
    marginRight_->setValue(layout_.page.rightMargin);
    marginBottom_->setValue(layout_.page.bottomMargin);
    loading_ = false;
}

void TFormLabelDesigner::LoadObjectList() {
    loading_ = true;
    objects_->clear();
    for (const LabelObject& o : layout_.objects)
        objects_->addItem(QString::fromStdString(o.name));
    // Row -1 leaves the list with no current row when nothing is selected.
    objects_->setCurrentRow(canvas_->Selected());
    loading_ = false;
}

void TFormLabelDesigner::LoadObjectEditors() {
    const LabelObject* o = Current();
    // With no selection, the whole object group is disabled and keeps its last values.
    objectGroup_->setEnabled(o != nullptr);
    if (o == nullptr)
        return;
    loading_ = true;
    const bool memo = o->kind == LabelObjectKind::Memo;
    const bool barcode = o->kind == LabelObjectKind::Barcode;
    name_->setText(QString::fromStdString(o->name));
    left_->setValue(ToMm(o->left));
    top_->setValue(ToMm(o->top));
    width_->setValue(ToMm(o->width));
    height_->setValue(ToMm(o->height));
    // setPlainText moves the cursor and fires textChanged, so the text is only replaced when it
    // differs.
    if (text_->toPlainText().toStdString() != o->text)
        text_->setPlainText(QString::fromStdString(o->text));
    font_->setCurrentFont(QFont(QString::fromStdString(o->font.name)));
    // The spin box range of 4 to 200 clamps what is shown; the stored height is rewritten only
    // when the size is edited.
    fontSize_->setValue(PointsFromHeight(o->font.height));
    bold_->setChecked((o->font.style & kFontBold) != 0);
    italic_->setChecked((o->font.style & kFontItalic) != 0);
    hAlign_->setCurrentIndex(static_cast<int>(o->hAlign));
    vAlign_->setCurrentIndex(static_cast<int>(o->vAlign));
    rotation_->setCurrentIndex(o->rotation / 90);
    wordWrap_->setChecked(o->wordWrap);
    frame_->setChecked(o->frameTyp != 0);
    // findData gives -1 for an unknown barType, which leaves the combo with no current item.
    const int type = barType_->findData(QString::fromStdString(o->barType));
    barType_->setCurrentIndex(type);
    ratio_->setValue(o->wideBarRatio);
    zoom_->setValue(o->zoom);
    showText_->setChecked(o->showText);
    checkSum_->setChecked(o->calcCheckSum);
    // Text, variable, font, font size and horizontal alignment apply to memos and barcodes; style,
    // vertical alignment, wrap and frame only to memos; barcode settings only to barcodes; the
    // picture button only to pictures.
    for (QWidget* w :
         std::initializer_list<QWidget*>{text_, variable_, insertVariable_, font_, fontSize_, hAlign_})
        w->setEnabled(memo || barcode);
    for (QWidget* w : std::initializer_list<QWidget*>{bold_, italic_, vAlign_, wordWrap_, frame_})
        w->setEnabled(memo);
    for (QWidget* w : std::initializer_list<QWidget*>{barType_, ratio_, zoom_, showText_, checkSum_})
        w->setEnabled(barcode);
    pictureFile_->setEnabled(o->kind == LabelObjectKind::Picture);
    loading_ = false;
}

void TFormLabelDesigner::ApplyPage() {
    if (loading_)
        return;
    PushUndo("page");
    LabelPage& p = layout_.page;
    p.paperWidth = pageWidth_->value();
    p.paperHeight = pageHeight_->value();
    p.leftMargin = marginLeft_->value();
    p.topMargin = marginTop_->value();
    p.rightMargin = marginRight_->value();
    p.bottomMargin = marginBottom_->value();
    // The page is landscape exactly when it is wider than it is high: 60 by 40 mm is landscape, a
    // square page is not.
    p.landscape = p.paperWidth > p.paperHeight;
    Changed();
    // Refresh resizes the canvas to the new paper.
    canvas_->Refresh();
}

void TFormLabelDesigner::ApplyObject(const char* key) {
    LabelObject* o = Current();
    // Nothing is written while editors are being filled or while nothing is selected.
    if (loading_ || o == nullptr)
        return;
    PushUndo(key);
    const std::string k = key;
    if (k == "name") {
        o->name = name_->text().toStdString();
        // The list entry is renamed along with the object, without rebuilding the list.
        if (QListWidgetItem* item = objects_->item(canvas_->Selected()))
            item->setText(name_->text());
    } else if (k == "left") {
        o->left = ToUnits(left_->value());
    } else if (k == "top") {
        o->top = ToUnits(top_->value());
    } else if (k == "width") {
        o->width = ToUnits(width_->value());
    } else if (k == "height") {
        o->height = ToUnits(height_->value());
    } else if (k == "text") {
        o->text = text_->toPlainText().toStdString();
    } else if (k == "font") {
        o->font.name = font_->currentFont().family().toStdString();
    } else if (k == "fontSize") {
        o->font.height = HeightFromPoints(fontSize_->value());
    } else if (k == "bold" || k == "italic") {
        // Bold and italic are rebuilt together from both boxes; any other style bits are kept.
        o->font.style = (o->font.style & ~(kFontBold | kFontItalic)) | (bold_->isChecked() ? kFontBold : 0) |
                        (italic_->isChecked() ? kFontItalic : 0);
    } else if (k == "hAlign") {
        // The index -1 of a combo with no current item is read as the first item.
        o->hAlign = static_cast<LabelHAlign>(std::max(0, hAlign_->currentIndex()));
    } else if (k == "vAlign") {
        o->vAlign = static_cast<LabelVAlign>(std::max(0, vAlign_->currentIndex()));
    } else if (k == "rotation") {
        o->rotation = std::max(0, rotation_->currentIndex()) * 90;
    } else if (k == "wordWrap") {
        o->wordWrap = wordWrap_->isChecked();
    } else if (k == "frame") {
        // The box sets all four sides or none; a frame with only some sides still shows as
        // checked.
        o->frameTyp = frame_->isChecked() ? (kFrameLeft | kFrameRight | kFrameTop | kFrameBottom) : 0;
    } else if (k == "barType" && barType_->currentIndex() >= 0) {
        o->barType = barType_->currentData().toString().toStdString();
    } else if (k == "ratio") {
        o->wideBarRatio = ratio_->value();
    } else if (k == "zoom") {
        o->zoom = zoom_->value();
    } else if (k == "showText") {
        o->showText = showText_->isChecked();
    } else if (k == "checkSum") {
        o->calcCheckSum = checkSum_->isChecked();
    }
    Changed();
}

std::string TFormLabelDesigner::NextName(const std::string& base, bool firstPlain) const {
    // With firstPlain, the bare base is used while it is free. Otherwise, or once it is taken, the
    // first free base1, base2 and so on is used: with BarCode and BarCode1 present, it gives
    // BarCode2.
    if (firstPlain && layout_.FindObject(base) == nullptr)
        return base;
    for (int n = 1;; ++n) {
        const std::string name = base + std::to_string(n);
        if (layout_.FindObject(name) == nullptr)
            return name;
    }
}

void TFormLabelDesigner::AddObject(LabelObject o) {
    const LabelPage& p = layout_.page;
    // A new object is made no wider or higher than the printable area, but this cap never goes
    // below 4 units. An object 30 mm wide on a page with 20 mm between the margins becomes 20 mm
    // wide.
    o.width = std::min(o.width, std::max(4.0, ToUnits(p.paperWidth - p.leftMargin - p.rightMargin)));
    o.height = std::min(o.height, std::max(4.0, ToUnits(p.paperHeight - p.topMargin - p.bottomMargin)));
    PushUndo(nullptr);
    layout_.objects.push_back(std::move(o));
    Changed();
    canvas_->Refresh();
    // The list must hold the new row before SetSelected, whose signal sets the list's current row.
    LoadObjectList();
    canvas_->SetSelected(static_cast<int>(layout_.objects.size()) - 1);
}

void TFormLabelDesigner::AddMemo() {
    LabelObject o;
    o.kind = LabelObjectKind::Memo;
    o.name = NextName("Memo", false);
    o.width = ToUnits(30);
    o.height = ToUnits(6);
    o.text = "[NCOMP]";
    // 10 points is stored as a height of -13.
    o.font.height = HeightFromPoints(10);
    AddObject(std::move(o));
}

void TFormLabelDesigner::AddBarcode() {
    LabelObject o;
    o.kind = LabelObjectKind::Barcode;
    // The first barcodes get the names that are filled with the IMEI.
    o.name = NextName("BarCode", true);
    o.width = ToUnits(50);
    o.height = ToUnits(15);
    o.text = "123456789012345";
    o.font.height = -12;
    AddObject(std::move(o));
}

void TFormLabelDesigner::AddPicture() {
    LabelObject o;
    o.kind = LabelObjectKind::Picture;
    o.name = NextName("Picture", false);
    o.width = ToUnits(20);
    o.height = ToUnits(10);
    AddObject(std::move(o));
}

void TFormLabelDesigner::DeleteSelected() {
    const int i = canvas_->Selected();
    if (i < 0)
        return;
    PushUndo(nullptr);
    layout_.objects.erase(layout_.objects.begin() + i);
    // The selection is cleared before Refresh, so the canvas never keeps an index past the end of
    // the shortened list.
    canvas_->SetSelected(-1);
    Changed();
    canvas_->Refresh();
    LoadObjectList();
    // Reloaded with no selection, the editors leave the object group disabled.
    LoadObjectEditors();
}

bool TFormLabelDesigner::LoadPicture(const QString& path) {
    LabelObject* o = Current();
    if (o == nullptr || o->kind != LabelObjectKind::Picture)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        lastError_ = "Не удалось открыть файл '" + path.toStdString() + "'";
        return false;
    }
    const QByteArray bytes = file.readAll();
    // The file's bytes are converted to the stored picture form and then decoded into a throwaway
    // object. A file that does not decode leaves the selected object and the undo stack untouched.
    std::string stream =
        PictureStreamFromImage(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    LabelObject probe;
    probe.picture = stream;
    if (PictureImage(probe).isNull()) {
        lastError_ = "Файл '" + path.toStdString() + "' не является рисунком BMP, PNG или JPEG";
        return false;
    }
    // Undo is pushed only once the picture is known to decode.
    PushUndo(nullptr);
    o->picture = std::move(stream);
    Changed();
    return true;
}

void TFormLabelDesigner::ChoosePictureFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, U("Рисунок"), QString(), U("Рисунки (*.bmp *.png *.jpg *.jpeg)"));
    // A cancelled dialog gives an empty path, and nothing happens.
    if (!path.isEmpty() && !LoadPicture(path))
        QMessageBox::warning(this, U("Ошибка"), QString::fromStdString(lastError_));
}

void TFormLabelDesigner::InsertVariable() {
    if (!text_->isEnabled())
        return;
    // The text is inserted at the cursor, and the resulting textChanged writes it back through
    // ApplyObject; choosing IMEI inserts [IMEI].
    text_->insertPlainText("[" + variable_->currentText() + "]");
}

bool TFormLabelDesigner::Save() {
    if (!WriteFr3File(fileName_, layout_, &lastError_)) {
        // A save while the window is hidden reports only through lastError_.
        if (isVisible())
            QMessageBox::critical(this, U("Ошибка"), QString::fromStdString(lastError_));
        return false;
    }
    // saved_ tells the opener that the file changed; clearing modified_ stops reject from asking
    // again.
    saved_ = true;
    modified_ = false;
    return true;
}

void TFormLabelDesigner::reject() {
    // Escape and the Close button both come here.
    if (modified_) {
        const auto answer = QMessageBox::question(this, U("Внимание"), U("Сохранить изменения в этикетке?"),
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Cancel, or Yes followed by a failed save, keeps the designer open; No closes it and
        // drops the changes.
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !Save()))
            return;
    }
    QDialog::reject();
}

} // namespace kelvo
