#include "labels/engine/Fr3Reader.h"

#include "labels/engine/PropData.h"
#include "labels/engine/XmlTagScanner.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace kelvo {
namespace {

constexpr size_t kMaxTemplateBytes = 64u << 20;
// Far beyond any label in any unit of the format (1 km of paper, 260 m of
// template units), yet every product of it with a resolution fits an int.
constexpr double kMaxNumber = 1e6;

// A number of the template, or def when it is missing, not finite ("nan",
// "inf" parse as numbers) or beyond kMaxNumber.
double ToNumber(const std::string& s, double def) {
    std::string t = s;
    for (char& c : t)
        if (c == ',')
            c = '.';
    const char* b = t.data();
    const char* e = t.data() + t.size();
    while (b < e && *b == ' ')
        ++b;
    if (b < e && *b == '+')
        ++b;
    double v = def;
    const auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && std::isfinite(v) && std::abs(v) <= kMaxNumber ? v : def;
}

int ToInt(const std::string& s, int def) {
    return static_cast<int>(ToNumber(s, def));
}

bool ToBool(const std::string& s, bool def) {
    if (s == "True" || s == "true" || s == "1")
        return true;
    if (s == "False" || s == "false" || s == "0")
        return false;
    return def;
}

// Delphi colour values: a number, or one of the names used for black, white
// and "none".
int32_t ToColor(const std::string& s, int32_t def) {
    if (s == "clNone")
        return kColorNone;
    if (s == "clBlack")
        return 0;
    if (s == "clWhite")
        return 0xFFFFFF;
    if (s.empty())
        return def;
    char* end = nullptr;
    const long long v =
        s[0] == '$' ? std::strtoll(s.c_str() + 1, &end, 16) : std::strtoll(s.c_str(), &end, 10);
    return *end == '\0' ? static_cast<int32_t>(v) : def;
}

LabelHAlign ToHAlign(const std::string& s) {
    if (s == "haRight")
        return LabelHAlign::Right;
    if (s == "haCenter")
        return LabelHAlign::Center;
    if (s == "haBlock")
        return LabelHAlign::Block;
    return LabelHAlign::Left;
}

LabelShape ToShape(const std::string& s) {
    static const char* const kNames[] = {"skRectangle", "skRoundRectangle", "skEllipse",  "skTriangle",
                                         "skDiamond",   "skDiagonal1",      "skDiagonal2"};
    for (size_t i = 0; i < std::size(kNames); ++i)
        if (s == kNames[i])
            return static_cast<LabelShape>(i);
    return LabelShape::Rectangle;
}

LabelVAlign ToVAlign(const std::string& s) {
    if (s == "vaBottom")
        return LabelVAlign::Bottom;
    if (s == "vaCenter")
        return LabelVAlign::Center;
    return LabelVAlign::Top;
}

int NormalizeRotation(double degrees) {
    int r = static_cast<int>(degrees) % 360;
    if (r < 0)
        r += 360;
    return (r + 45) / 90 % 4 * 90;
}

bool IsBand(const std::string& name) {
    static const std::set<std::string> kBands = {
        "TfrxReportTitle",  "TfrxReportSummary", "TfrxPageHeader",  "TfrxPageFooter",    "TfrxHeader",
        "TfrxFooter",       "TfrxMasterData",    "TfrxDetailData",  "TfrxSubdetailData", "TfrxDataBand4",
        "TfrxDataBand5",    "TfrxDataBand6",     "TfrxGroupHeader", "TfrxGroupFooter",   "TfrxChild",
        "TfrxColumnHeader", "TfrxColumnFooter",  "TfrxOverlay"};
    return kBands.count(name) != 0;
}

bool ObjectKindOf(const std::string& name, LabelObjectKind* kind) {
    if (name == "TfrxMemoView" || name == "TfrxSysMemoView") {
        *kind = LabelObjectKind::Memo;
        return true;
    }
    if (name == "TfrxBarCodeView") {
        *kind = LabelObjectKind::Barcode;
        return true;
    }
    if (name == "TfrxPictureView") {
        *kind = LabelObjectKind::Picture;
        return true;
    }
    if (name == "TfrxLineView") {
        *kind = LabelObjectKind::Line;
        return true;
    }
    if (name == "TfrxShapeView") {
        *kind = LabelObjectKind::Shape;
        return true;
    }
    return false;
}

bool IsMemoTextElement(const std::string& name) {
    return name == "Memo.UTF8W" || name == "Memo.UTF8" || name == "Memo.Text" || name == "Memo";
}

void ApplyObjectAttr(LabelObject& o, const std::string& n, const std::string& v) {
    if (n == "Name")
        o.name = v;
    else if (n == "Left")
        o.left = ToNumber(v, 0);
    else if (n == "Top")
        o.top = ToNumber(v, 0);
    else if (n == "Width")
        o.width = ToNumber(v, 0);
    else if (n == "Height")
        o.height = ToNumber(v, 0);
    else if (n == "Rotation")
        o.rotation = NormalizeRotation(ToNumber(v, 0));
    else if (n == "HAlign")
        o.hAlign = ToHAlign(v);
    else if (n == "VAlign")
        o.vAlign = ToVAlign(v);
    else if (n == "Font.Name")
        o.font.name = v;
    else if (n == "Font.Height")
        o.font.height = ToInt(v, o.font.height);
    else if (n == "Font.Size")
        o.font.height = -static_cast<int>(ToNumber(v, 10) * 96.0 / 72.0 + 0.5);
    else if (n == "Font.Style")
        o.font.style = ToInt(v, 0);
    else if (n == "Font.Color")
        o.font.color = ToColor(v, 0);
    else if (n == "Text" || n == "Memo.UTF8W" || n == "Memo.UTF8" || n == "Memo.Text")
        o.text = v;
    else if (n == "WordWrap")
        o.wordWrap = ToBool(v, true);
    else if (n == "Frame.Typ")
        o.frameTyp = ToInt(v, 0);
    else if (n == "Frame.Width")
        o.frameWidth = ToNumber(v, 1);
    else if (n == "Color" || n == "Fill.BackColor")
        o.fillColor = ToColor(v, kColorNone);
    else if (n == "GapX")
        o.gapX = ToNumber(v, 2);
    else if (n == "GapY")
        o.gapY = ToNumber(v, 1);
    else if (n == "BarType")
        o.barType = v;
    else if (n == "Expression")
        o.expression = v;
    else if (n == "WideBarRatio")
        o.wideBarRatio = ToNumber(v, 2);
    else if (n == "Zoom")
        o.zoom = ToNumber(v, 1);
    else if (n == "ShowText")
        o.showText = ToBool(v, true);
    else if (n == "CalcCheckSum")
        o.calcCheckSum = ToBool(v, false);
    else if (n == "Picture.PropData")
        o.picture = HexToBytes(v);
    else if (n == "Stretched")
        o.stretched = ToBool(v, true);
    else if (n == "KeepAspectRatio")
        o.keepAspectRatio = ToBool(v, true);
    else if (n == "Center")
        o.center = ToBool(v, false);
    else if (n == "Diagonal")
        o.diagonal = ToBool(v, false);
    else if (n == "Shape")
        o.shape = ToShape(v);
    else if (n == "Frame.Color")
        o.frameColor = ToColor(v, 0);
}

void ApplyPageAttr(LabelPage& p, const std::string& n, const std::string& v) {
    if (n == "PaperWidth")
        p.paperWidth = ToNumber(v, p.paperWidth);
    else if (n == "PaperHeight")
        p.paperHeight = ToNumber(v, p.paperHeight);
    else if (n == "LeftMargin")
        p.leftMargin = ToNumber(v, p.leftMargin);
    else if (n == "TopMargin")
        p.topMargin = ToNumber(v, p.topMargin);
    else if (n == "RightMargin")
        p.rightMargin = ToNumber(v, p.rightMargin);
    else if (n == "BottomMargin")
        p.bottomMargin = ToNumber(v, p.bottomMargin);
    else if (n == "Orientation")
        p.landscape = v == "poLandscape";
}

// What an open element is, so that its children and its end are understood.
enum class Scope { Root, Page, Band, Object, MemoText, Variables, Skipped };

struct Open {
    std::string name;
    Scope scope;
};

class Fr3Parser {
public:
    explicit Fr3Parser(LabelLayout* layout) : layout_(layout) {}

    bool Run(std::string_view text) {
        XmlTagScanner scanner(text);
        for (XmlToken t = scanner.Next(); t.kind != XmlToken::End; t = scanner.Next()) {
            if (t.kind == XmlToken::Open)
                OnOpen(t);
            else if (t.kind == XmlToken::Close)
                OnClose(t.name);
            else if (!stack_.empty() && stack_.back().scope == Scope::MemoText && object_ != nullptr)
                object_->text += t.text;
        }
        return sawRoot_ && sawPage_;
    }

private:
    Scope Parent() const { return stack_.empty() ? Scope::Skipped : stack_.back().scope; }

    void OnOpen(const XmlToken& t) {
        Scope scope = Scope::Skipped;
        if (!sawRoot_) {
            scope = Scope::Root;
            sawRoot_ = true;
            ReadRoot(t);
        } else {
            scope = ScopeOfChild(t);
        }
        if (!t.selfClosing)
            stack_.push_back({t.name, scope});
        else if (scope == Scope::Object)
            object_ = nullptr;
    }

    Scope ScopeOfChild(const XmlToken& t) {
        LabelObjectKind kind{};
        switch (Parent()) {
        case Scope::Root:
            if (t.name == "TfrxReportPage" && !sawPage_) {
                sawPage_ = true;
                for (const auto& [n, v] : t.attrs)
                    ApplyPageAttr(layout_->page, n, v);
                bandsBottom_ = 0;
                return Scope::Page;
            }
            if (t.name == "Variables") {
                layout_->variables.clear();
                return Scope::Variables;
            }
            return Scope::Skipped;
        case Scope::Page:
            if (IsBand(t.name)) {
                const std::string* h = t.Attr("Height");
                bandTop_ = bandsBottom_;
                bandsBottom_ += h != nullptr ? ToNumber(*h, 0) : 0;
                return Scope::Band;
            }
            if (ObjectKindOf(t.name, &kind))
                return AddObject(t, kind, 0);
            return Scope::Skipped;
        case Scope::Band:
            if (ObjectKindOf(t.name, &kind))
                return AddObject(t, kind, bandTop_);
            return Scope::Skipped;
        case Scope::Object:
            return IsMemoTextElement(t.name) && object_ != nullptr ? StartMemoText() : Scope::Skipped;
        case Scope::Variables:
            if (t.name == "item") {
                const std::string* n = t.Attr("Name");
                const std::string* v = t.Attr("Value");
                if (n != nullptr)
                    layout_->variables.push_back({*n, v != nullptr ? *v : std::string()});
            }
            return Scope::Skipped;
        default:
            return Scope::Skipped;
        }
    }

    Scope StartMemoText() {
        object_->text.clear();
        return Scope::MemoText;
    }

    Scope AddObject(const XmlToken& t, LabelObjectKind kind, double offsetTop) {
        LabelObject o;
        o.kind = kind;
        if (kind == LabelObjectKind::Barcode)
            o.font.height = -12;
        for (const auto& [n, v] : t.attrs)
            ApplyObjectAttr(o, n, v);
        o.top += offsetTop;
        layout_->objects.push_back(std::move(o));
        object_ = &layout_->objects.back();
        return Scope::Object;
    }

    void ReadRoot(const XmlToken& t) {
        if (const std::string* v = t.Attr("Version"))
            layout_->version = *v;
        layout_->printer = kDefaultPrinterText;
        if (const std::string* p = t.Attr("PrintOptions.Printer"))
            layout_->printer = *p;
        if (const std::string* d = t.Attr("PropData"))
            layout_->variables = VariablesFromPropData(HexToBytes(*d));
    }

    void OnClose(const std::string& name) {
        for (size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].name != name)
                continue;
            for (size_t k = stack_.size(); k-- > i;)
                if (stack_[k].scope == Scope::Object)
                    object_ = nullptr;
            stack_.resize(i);
            return;
        }
    }

    LabelLayout* layout_;
    std::vector<Open> stack_;
    LabelObject* object_ = nullptr; // valid while its element is open: objects_ only grows then
    bool sawRoot_ = false;
    bool sawPage_ = false;
    double bandTop_ = 0;
    double bandsBottom_ = 0;
};

} // namespace

bool ParseFr3(std::string_view text, LabelLayout* layout, std::string* error) {
    LabelLayout parsed;
    parsed.objects.reserve(64);
    parsed.variables.clear();
    Fr3Parser parser(&parsed);
    if (!parser.Run(text)) {
        if (error != nullptr)
            *error = "нет страницы этикетки";
        return false;
    }
    *layout = std::move(parsed);
    return true;
}

bool ReadFr3File(const std::string& path, LabelLayout* layout, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error != nullptr)
            *error = "Не удалось открыть файл этикетки '" + path + "'";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string text;
    if (size >= 0 && static_cast<size_t>(size) <= kMaxTemplateBytes) {
        text.resize(static_cast<size_t>(size));
        in.read(text.data(), size);
    }
    if (size < 0 || static_cast<size_t>(size) > kMaxTemplateBytes || in.gcount() != size) {
        if (error != nullptr)
            *error = "Не удалось прочитать файл этикетки '" + path + "'";
        return false;
    }
    std::string why;
    if (!ParseFr3(text, layout, &why)) {
        if (error != nullptr)
            *error = "Файл '" + path + "' не является шаблоном этикетки: " + why;
        return false;
    }
    return true;
}

} // namespace kelvo
