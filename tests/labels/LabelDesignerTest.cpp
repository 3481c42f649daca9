// An engineer makes a new 58 x 30 mm label from scratch in the designer,
// through its controls, and the label prints with the board's values.
#include "LabelFormsFixture.h"
#include "LabelTools.h"
#include "OlderTemplate.h"
#include "labels/engine/Fr3Reader.h"
#include "ui/labels/LabelCanvas.h"
#include "ui/labels/TFormBarcode.h"
#include "ui/labels/TFormLabelDesigner.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <iterator>

namespace kelvo {
namespace {

// Opens a TFormLabelDesigner on a layout and drives it through its named child widgets, the way a
// user would.
class LabelDesignerTest : public test::LabelFormsFixture {
protected:
    // Looks a widget up by object name. A missing name is recorded as a failure that names it, and
    // null is returned.
    template <class W>
    W* Child(const char* name) {
        W* w = designer_->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }
    // The spin boxes take millimetres. The layout stores units, which is why the saved top is
    // divided by kUnitsPerMm before it is compared.
    void SetMm(const char* edit, double mm) { Child<QDoubleSpinBox>(edit)->setValue(mm); }
    // The values are filled in before the designer is built, because it receives them at
    // construction. The wait for exposure makes sure later key and mouse events reach a shown
    // window.
    void Open(const LabelLayout& layout, const std::string& path) {
        values_.imei = "356938035643809";
        values_.kitNumber = "000041";
        designer_ = std::make_unique<TFormLabelDesigner>(layout, path, values_);
        designer_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(designer_.get()));
    }
    // Indexes the layout by the canvas's selection. .at throws if that index is out of range.
    const LabelObject& Selected() { return designer_->Layout().objects.at(designer_->Canvas()->Selected()); }

    LabelValues values_;
    std::unique_ptr<TFormLabelDesigner> designer_;
};

TEST_F(LabelDesignerTest, ANewLabelIsBuiltFromScratchThroughTheControls) {
    // The Cyrillic file name tests saving and reading a non-ASCII path.
    const std::string path = dir_.File("Новая.fr3");
    Open(LabelLayout{}, path);

    SetMm("EditPageWidth", 58);
    SetMm("EditPageHeight", 30);
    for (const char* margin : {"EditMarginLeft", "EditMarginTop", "EditMarginRight", "EditMarginBottom"})
        SetMm(margin, 1);

    Click("ButtonAddMemo");
    auto* text = Child<QPlainTextEdit>("EditText");
    // Selecting all first replaces the new memo's default text instead of adding to it.
    text->selectAll();
    text->insertPlainText(QString::fromUtf8("НК ")); // typed over the selection
    Child<QComboBox>("ComboVariable")->setCurrentText("NCOMP");
    // The variable is inserted at the cursor, after the typed text, which gives "НК [NCOMP]".
    Click("ButtonInsertVariable");
    // Saved as font.height -19: 14 pt × 96 / 72 ≈ 18.7, rounded and stored negative.
    Child<QSpinBox>("EditFontSize")->setValue(14);
    QTest::mouseClick(Child<QCheckBox>("CheckBold"), Qt::LeftButton);
    // Index 2 is the centred alignment, as the check on the saved file confirms.
    Child<QComboBox>("ComboHAlign")->setCurrentIndex(2);
    SetMm("EditWidth", 56);
    SetMm("EditHeight", 7);
    EXPECT_EQ(Selected().text, "НК [NCOMP]");

    Click("ButtonAddBarcode");
    EXPECT_EQ(Selected().name, "BarCode");
    Child<QComboBox>("ComboBarType")->setCurrentText("Code 128");
    SetMm("EditLeft", 2);
    SetMm("EditTop", 9);
    SetMm("EditWidth", 52);
    SetMm("EditHeight", 18);

    // Arrow keys move by one unit; undo takes back the last step only.
    LabelCanvas* canvas = designer_->Canvas();
    const double left = Selected().left;
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(canvas, Qt::Key_Right);
    // Each key press moves one unit and is its own undo step, so one undo leaves +3.
    EXPECT_DOUBLE_EQ(Selected().left, left + 4);
    Click("ButtonUndo");
    EXPECT_DOUBLE_EQ(Selected().left, left + 3);
    QTest::keyClick(canvas, Qt::Key_Left);
    QTest::keyClick(canvas, Qt::Key_Left);
    QTest::keyClick(canvas, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(Selected().left, left);

    // Dragging the handle resizes, dragging the body moves.
    const double width = Selected().width;
    const QRect r = canvas->ObjectRect(canvas->Selected());
    // The press lands 2 px inside the bottom-right corner, on the resize handle. Dragging 30
    // canvas pixels left narrows the object by 30 / Zoom() units.
    QTest::mousePress(canvas, Qt::LeftButton, {}, r.bottomRight() - QPoint(2, 2));
    QTest::mouseMove(canvas, r.bottomRight() - QPoint(32, 2));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, r.bottomRight() - QPoint(32, 2));
    EXPECT_NEAR(Selected().width, width - 30 / canvas->Zoom(), 1e-9);
    Click("ButtonUndo");
    EXPECT_DOUBLE_EQ(Selected().width, width);

    // A picture from a file, deleted with the Delete key, back with undo, then removed for good.
    const std::string png = dir_.File("logo.png");
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::black);
    ASSERT_TRUE(logo.save(QString::fromStdString(png)));
    Click("ButtonAddPicture");
    // LoadPicture fills the picture object just added. A missing file returns false and adds no
    // object, so three objects remain: memo, barcode and picture.
    ASSERT_TRUE(designer_->LoadPicture(QString::fromStdString(png)));
    EXPECT_FALSE(designer_->LoadPicture(QString::fromStdString(path + ".missing")));
    EXPECT_EQ(designer_->Layout().objects.size(), 3u);
    // Focus must be on the canvas for the Delete key to reach it.
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_Delete);
    EXPECT_EQ(designer_->Layout().objects.size(), 2u);
    Click("ButtonUndo");
    ASSERT_EQ(designer_->Layout().objects.size(), 3u);
    // Undo brings back the picture data as well as the object.
    EXPECT_FALSE(designer_->Layout().objects[2].picture.empty());
    // This deletion goes through the object list and the Delete button rather than the key.
    Child<QListWidget>("ListObjects")->setCurrentRow(2);
    Click("ButtonDelete");
    EXPECT_EQ(designer_->Layout().objects.size(), 2u);

    EXPECT_TRUE(designer_->Modified());
    Click("ButtonSave");
    EXPECT_TRUE(designer_->Saved());
    EXPECT_FALSE(designer_->Modified());
    // Close hides the window without asking, because Save has just cleared Modified.
    Click("ButtonClose");
    EXPECT_FALSE(designer_->isVisible());

    LabelLayout saved;
    std::string error;
    ASSERT_TRUE(ReadFr3File(path, &saved, &error)) << error;
    // The file read back equals the designer's layout, so save and read round-trip every field
    // compared by ==.
    EXPECT_TRUE(saved == designer_->Layout());
    EXPECT_EQ(saved.page.paperWidth, 58);
    EXPECT_EQ(saved.page.paperHeight, 30);
    ASSERT_EQ(saved.objects.size(), 2u);
    EXPECT_EQ(saved.objects[0].kind, LabelObjectKind::Memo);
    EXPECT_EQ(saved.objects[0].font.height, -19); // 14 points
    EXPECT_EQ(saved.objects[0].font.style, kFontBold);
    EXPECT_EQ(saved.objects[0].hAlign, LabelHAlign::Center);
    EXPECT_EQ(saved.objects[1].barType, "bcCode128");
    EXPECT_NEAR(saved.objects[1].top / kUnitsPerMm, 9, 1e-9);

    // The new label prints with the board's values.
    TFormBarcode form(nullptr, TFormBarcode::ModePreview, "000041", "356938035643809",
                      "pdf:" + dir_.File("out"), path);
    ASSERT_TRUE(form.PrintNow()) << form.LastError();
    // The skip comes after PrintNow, so printing itself is still tested without the tools.
    if (!test::ToolAvailable("zbarimg") || !test::ToolAvailable("pdftotext"))
        GTEST_SKIP() << "zbar-tools or poppler-utils are not installed";
    EXPECT_EQ(test::DecodeBarcodes(test::PdfToPng(form.OutputFile(), 300)), "356938035643809");
    EXPECT_NE(test::PdfText(form.OutputFile()).find("НК 000041"), std::string::npos);
}

TEST_F(LabelDesignerTest, ClosingWithUnsavedChangesAsks) {
    const std::string path = Template("T");
    LabelLayout l;
    ASSERT_TRUE(ReadFr3File(path, &l, nullptr));
    Open(l, path);
    Click("ButtonAddMemo");
    // The watch is armed before the click, because Close then blocks in the modal box's event
    // loop. The polling timer still fires inside that loop and sends Escape, which cancels the
    // close.
    WhenModalShown<QWidget>([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }); // cancel: stay open
    Click("ButtonClose");
    EXPECT_TRUE(designer_->isVisible());
    EXPECT_FALSE(designer_->Saved());
}

std::string FileText(const std::string& path) {
    // Binary mode keeps the bytes exactly, so a save without edits can be compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An older template holds an object kind, a script, a dataset and a page
// footer the designer does not show: saving keeps them all, edited or not.
TEST_F(LabelDesignerTest, AnOlderTemplateKeepsWhatTheDesignerDoesNotShow) {
    const std::string path = dir_.File("old.fr3");
    const std::string original = test::OlderTemplateText();
    ASSERT_TRUE(dir_.WriteFile("old.fr3", original));
    LabelLayout l;
    std::string error;
    ASSERT_TRUE(ReadFr3File(path, &l, &error)) << error;
    Open(l, path);
    Click("ButtonSave");
    // Opening and saving without an edit must reproduce the file unchanged.
    EXPECT_EQ(FileText(path), original) << "opened and saved without an edit";

    auto* list = Child<QListWidget>("ListObjects");
    // The object is picked by its exact name in the list, and that name must occur only once.
    const auto found = list->findItems(test::kOlderBarcode, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found[0]);
    SetMm("EditLeft", 3);
    Click("ButtonSave");
    const std::string saved = FileText(path);
    // After an edit, the parts of the file the designer does not show are still written.
    for (const char* kept : {test::kOlderCheckBox, test::kOlderScript, test::kOlderDataset,
                             "<TfrxPageFooter Name=\"PageFooter1\""})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept;
    LabelLayout back;
    ASSERT_TRUE(ReadFr3File(path, &back, &error)) << error;
    ASSERT_NE(back.FindObject(test::kOlderFooterMemo), nullptr);
    EXPECT_EQ(back.FindObject(test::kOlderFooterMemo)->text, "Сделано [YEAR]");
    EXPECT_NEAR(back.FindObject(test::kOlderBarcode)->left / kUnitsPerMm, 3, 1e-9);
    EXPECT_TRUE(back == designer_->Layout());
}

} // namespace
} // namespace kelvo
