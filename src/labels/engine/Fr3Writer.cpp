#include "labels/engine/Fr3Writer.h"

#include "labels/engine/PropData.h"
#include "labels/engine/XmlTagScanner.h"

#include <QSaveFile>
#include <QString>

#include <charconv>

namespace kelvo {
namespace {

std::string Num(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string Bool(bool v) {
    return v ? "True" : "False";
}

const char* HAlignName(LabelHAlign a) {
    switch (a) {
    case LabelHAlign::Right:
        return "haRight";
    case LabelHAlign::Center:
        return "haCenter";
    case LabelHAlign::Block:
        return "haBlock";
    default:
        return "haLeft";
    }
}

const char* VAlignName(LabelVAlign a) {
    switch (a) {
    case LabelVAlign::Bottom:
        return "vaBottom";
    case LabelVAlign::Center:
        return "vaCenter";
    default:
        return "vaTop";
    }
}

const char* ShapeName(LabelShape s) {
    static const char* const kNames[] = {"skRectangle", "skRoundRectangle", "skEllipse",  "skTriangle",
                                         "skDiamond",   "skDiagonal1",      "skDiagonal2"};
    return kNames[static_cast<int>(s)];
}

const char* ElementName(LabelObjectKind k) {
    switch (k) {
    case LabelObjectKind::Barcode:
        return "TfrxBarCodeView";
    case LabelObjectKind::Picture:
        return "TfrxPictureView";
    case LabelObjectKind::Line:
        return "TfrxLineView";
    case LabelObjectKind::Shape:
        return "TfrxShapeView";
    default:
        return "TfrxMemoView";
    }
}

class AttrLine {
public:
    explicit AttrLine(std::string& out) : out_(out) {}
    AttrLine& operator()(const char* name, const std::string& value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        out_ += EncodeXmlValue(value);
        out_ += '"';
        return *this;
    }

private:
    std::string& out_;
};

void WriteFontAttrs(AttrLine& a, const LabelFont& f) {
    a("Font.Charset", "1")("Font.Color", std::to_string(f.color))("Font.Height", std::to_string(f.height))(
        "Font.Name", f.name)("Font.Style", std::to_string(f.style));
}

void WriteObject(std::string& out, const LabelObject& o) {
    out += "      <";
    out += ElementName(o.kind);
    AttrLine a(out);
    a("Name", o.name)("Left", Num(o.left))("Top", Num(o.top))("Width", Num(o.width))("Height", Num(o.height));
    switch (o.kind) {
    case LabelObjectKind::Memo:
        WriteFontAttrs(a, o.font);
        a("Color", std::to_string(o.fillColor))("Frame.Typ", std::to_string(o.frameTyp))(
            "Frame.Width", Num(o.frameWidth))("GapX", Num(o.gapX))("GapY", Num(o.gapY))(
            "HAlign", HAlignName(o.hAlign))("ParentFont", "False")("Rotation", std::to_string(o.rotation))(
            "VAlign", VAlignName(o.vAlign))("WordWrap", Bool(o.wordWrap))("Text", o.text);
        break;
    case LabelObjectKind::Barcode:
        a("BarType", o.barType)("CalcCheckSum", Bool(o.calcCheckSum))("Expression", o.expression);
        WriteFontAttrs(a, o.font);
        a("HAlign", HAlignName(o.hAlign))("Rotation", std::to_string(o.rotation))(
            "ShowText", Bool(o.showText))("Text", o.text)("WideBarRatio", Num(o.wideBarRatio))("Zoom",
                                                                                               Num(o.zoom));
        break;
    case LabelObjectKind::Picture:
        a("Center", Bool(o.center))("KeepAspectRatio", Bool(o.keepAspectRatio))(
            "Stretched", Bool(o.stretched))("HAlign", HAlignName(o.hAlign))(
            "Rotation", std::to_string(o.rotation))("Picture.PropData", BytesToHex(o.picture));
        break;
    case LabelObjectKind::Line:
        a("Diagonal", Bool(o.diagonal))("Frame.Color", std::to_string(o.frameColor))("Frame.Width",
                                                                                     Num(o.frameWidth));
        break;
    case LabelObjectKind::Shape:
        a("Color", std::to_string(o.fillColor))("Frame.Color", std::to_string(o.frameColor))(
            "Frame.Width", Num(o.frameWidth))("Shape", ShapeName(o.shape));
        break;
    }
    out += "/>\n";
}

void WritePage(std::string& out, const LabelPage& p, const std::vector<LabelObject>& objects) {
    out += "  <TfrxReportPage";
    AttrLine{out}("Name", "Page1")("Orientation", p.landscape ? "poLandscape" : "poPortrait")(
        "PaperWidth", Num(p.paperWidth))("PaperHeight", Num(p.paperHeight))("PaperSize", "256")(
        "LeftMargin", Num(p.leftMargin))("RightMargin", Num(p.rightMargin))("TopMargin", Num(p.topMargin))(
        "BottomMargin", Num(p.bottomMargin));
    out += ">\n    <TfrxReportTitle";
    const double width = (p.paperWidth - p.leftMargin - p.rightMargin) * kUnitsPerMm;
    const double height = (p.paperHeight - p.topMargin - p.bottomMargin) * kUnitsPerMm;
    AttrLine{out}("Name", "ReportTitle1")("Left", "0")("Top", "0")("Width", Num(width))("Height",
                                                                                        Num(height));
    out += ">\n";
    for (const LabelObject& o : objects)
        WriteObject(out, o);
    out += "    </TfrxReportTitle>\n  </TfrxReportPage>\n";
}

} // namespace

std::string LayoutToFr3(const LabelLayout& layout) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport";
    AttrLine{out}("Version", layout.version)("DotMatrixReport", "False")(
        "PrintOptions.Printer", layout.printer)("ScriptLanguage", "PascalScript");
    out += ">\n  <Variables>\n";
    for (const LabelVariable& v : layout.variables) {
        out += "    <item";
        AttrLine{out}("Name", v.name)("Value", v.value);
        out += "/>\n";
    }
    out += "  </Variables>\n";
    WritePage(out, layout.page, layout.objects);
    out += "</TfrxReport>\n";
    return out;
}

bool WriteFr3File(const std::string& path, const LabelLayout& layout, std::string* error) {
    const std::string text = LayoutToFr3(layout);
    QSaveFile file(QString::fromStdString(path));
    const bool ok =
        file.open(QIODevice::WriteOnly) &&
        file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
        file.commit();
    if (!ok && error != nullptr)
        *error = "Не удалось записать файл этикетки '" + path + "'";
    return ok;
}

} // namespace kelvo
