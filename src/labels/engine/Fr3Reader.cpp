/*
 * Reads a .fr3 report file into a LabelLayout and records, in an Fr3Source, where each part of it
 * sits in the original text. ReadFr3File reads the bytes without following a link and hands them
 * to ParseFr3, which runs Fr3Parser over the tokens of XmlTagScanner. The parser keeps a stack of
 * open elements, each with a Scope that decides how its children are read: the first element is
 * the root, its first TfrxReportPage the page, then bands and view objects, memo text inside
 * objects, and items under Variables. Closing an element records spans and insertion points.
 * PlaceBands finally turns band-relative object tops into page positions.
 */
#include "labels/engine/Fr3Reader.h"

#include "labels/engine/Fr3Source.h"
#include "labels/engine/PropData.h"
#include "labels/engine/XmlTagScanner.h"
#include "settings/OpenNoFollow.h"
#include "settings/SystemErrorText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>

namespace kelvo {
namespace {

// Files above 64 MiB are refused before any byte is read.
constexpr size_t kMaxTemplateBytes = 64u << 20;
// Far beyond any label in any unit of the format (1 km of paper, 260 m of
// template units), yet every product of it with a resolution fits an int.
constexpr double kMaxNumber = 1e6;

// A number of the template, or def when it is missing, not finite ("nan",
// "inf" parse as numbers) or beyond kMaxNumber.
double ToNumber(const std::string& s, double def) {
    std::string t = s;
    // Decimal commas become points, so "12,5" gives 12.5. Leading spaces and one '+' are skipped
    // because from_chars accepts neither. Text after the number is ignored, so "12mm" gives 12.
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
    // Truncates toward zero: "3,9" gives 3 and "-2.5" gives -2. ToNumber's bound keeps the value
    // within int range.
    return static_cast<int>(ToNumber(s, def));
}

bool ToBool(const std::string& s, bool def) {
    // Any spelling other than these six keeps def, so "yes" or "" leaves the default.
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
    // A leading '$' marks hexadecimal, so "$FF" gives 255. Any character left after the number
    // keeps def. The 64-bit value is narrowed to 32 bits.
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
    // The index becomes the LabelShape value, so this order is the enum's order: "skEllipse" gives
    // value 2.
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
    // The value is truncated to whole degrees, wrapped into 0..359, then rounded to the nearest
    // quarter turn: 44 gives 0, 45 gives 90, -90 gives 270, and 350 gives 395 / 90 = 4, which % 4
    // wraps to 0.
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

// Only these view classes become objects. Any other element under a page or band is skipped
// together with everything inside it.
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

// Child elements that carry a memo's text, as opposed to the Text attribute that ApplyObjectAttr
// handles.
bool IsMemoTextElement(const std::string& name) {
    return name == "Memo.UTF8W" || name == "Memo.UTF8" || name == "Memo.Text" || name == "Memo";
}

void ApplyObjectAttr(LabelObject& o, const std::string& n, const std::string& v) {
    // Attributes are applied in file order, so a later one wins, and unknown names are ignored.
    // Font.Size turns points into a negative pixel height at 96 dpi: 12 points gives 16 + 0.5,
    // cast to 16, stored as -16.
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
    // A missing or unreadable number keeps the page's current value instead of falling to a fixed
    // default. Any Orientation other than poLandscape means portrait.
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

// Bands a report places at the foot of the page or over it instead of
// below the band before.
bool IsPageFooter(const std::string& name) {
    return name == "TfrxPageFooter";
}
bool IsColumnFooter(const std::string& name) {
    return name == "TfrxColumnFooter";
}
bool IsOverlay(const std::string& name) {
    return name == "TfrxOverlay";
}

Fr3Tag TagOf(const XmlToken& t) {
    // Pairs each attribute with its span in the text. Only as many pairs are taken as both lists
    // hold.
    Fr3Tag tag;
    tag.name = t.name;
    tag.span = {t.begin, t.end};
    tag.selfClosing = t.selfClosing;
    for (size_t i = 0; i < t.attrs.size() && i < t.attrSpans.size(); ++i)
        tag.attrs.push_back({t.attrs[i].first, {t.attrSpans[i].first, t.attrSpans[i].second}});
    return tag;
}

// What an open element is, so that its children and its end are understood.
enum class Scope { Root, Page, Band, Object, MemoText, Variables, Skipped };

// One entry of the parser's stack: the name that closing tags are matched by, how it is read, the
// record it feeds, and where its opening tag begins.
struct Open {
    std::string name;
    Scope scope;
    int record = -1; // Band: the band; Object: the object's record; MemoText: its object's record
    size_t begin = 0;
};

class Fr3Parser {
public:
    Fr3Parser(LabelLayout* layout, Fr3Source* source) : layout_(layout), source_(source) {}

    bool Run(std::string_view text) {
        text_ = text;
        XmlTagScanner scanner(text);
        for (XmlToken t = scanner.Next(); t.kind != XmlToken::End; t = scanner.Next()) {
            // Text from any other token is kept only when the innermost open element is memo text.
            // Text inside a child of that element is dropped, because the child's scope is
            // Skipped.
            if (t.kind == XmlToken::Open)
                OnOpen(t);
            else if (t.kind == XmlToken::Close)
                OnClose(t);
            else if (!stack_.empty() && stack_.back().scope == Scope::MemoText)
                layout_->objects[static_cast<size_t>(stack_.back().record)].text += t.text;
        }
        // An element the text ends inside ends with the text.
        while (!stack_.empty())
            Close(stack_.size() - 1, text_.size(), text_.size());
        // Without a root and a TfrxReportPage directly under it the text is not a template, and
        // PlaceBands runs only when both were seen.
        if (!sawRoot_ || !sawPage_)
            return false;
        PlaceBands();
        return true;
    }

private:
    // An empty stack reads as Skipped, so anything after the root has closed is ignored.
    Scope Parent() const { return stack_.empty() ? Scope::Skipped : stack_.back().scope; }

    void OnOpen(const XmlToken& t) {
        Open open{t.name, Scope::Skipped, -1, t.begin};
        // The first element, of any name, becomes the root.
        if (!sawRoot_) {
            open.scope = Scope::Root;
            sawRoot_ = true;
            ReadRoot(t);
        } else {
            open = OpenChild(t);
        }
        stack_.push_back(open);
        // A self-closing tag is pushed and closed at once, so it goes through the same
        // end-of-element handling, with its closing span empty at its own end.
        if (t.selfClosing)
            Close(stack_.size() - 1, t.end, t.end);
    }

    Open OpenChild(const XmlToken& t) {
        Open open{t.name, Scope::Skipped, -1, t.begin};
        LabelObjectKind kind{};
        switch (Parent()) {
        case Scope::Root:
            // Only the first page counts. A later page is skipped with everything in it.
            if (t.name == "TfrxReportPage" && !sawPage_) {
                sawPage_ = true;
                for (const auto& [n, v] : t.attrs)
                    ApplyPageAttr(layout_->page, n, v);
                source_->page = TagOf(t);
                source_->pageRead = layout_->page;
                open.scope = Scope::Page;
            } else if (t.name == "Variables") {
                // A Variables element replaces any variables read from the root's PropData.
                layout_->variables.clear();
                source_->variablesElement = true;
                open.scope = Scope::Variables;
            }
            break;
        case Scope::Page:
            if (IsBand(t.name)) {
                open.scope = Scope::Band;
                open.record = AddBand(t);
            } else if (ObjectKindOf(t.name, &kind)) {
                open.scope = Scope::Object;
                // An object directly on the page gets band -1, and PlaceBands leaves its top as
                // read.
                open.record = AddObject(t, kind, -1);
            }
            break;
        case Scope::Band:
            if (ObjectKindOf(t.name, &kind)) {
                open.scope = Scope::Object;
                open.record = AddObject(t, kind, stack_.back().record);
            }
            break;
        case Scope::Object:
            if (IsMemoTextElement(t.name)) {
                open.scope = Scope::MemoText;
                open.record = stack_.back().record;
                // Each memo text element clears the text first, so it replaces a Text attribute,
                // and the last such element of an object wins.
                layout_->objects[static_cast<size_t>(open.record)].text.clear();
            }
            break;
        case Scope::Variables:
            if (t.name == "item") {
                const std::string* n = t.Attr("Name");
                const std::string* v = t.Attr("Value");
                // An item without a Name is skipped. One without a Value gets an empty value.
                if (n != nullptr)
                    layout_->variables.push_back({*n, v != nullptr ? *v : std::string()});
            }
            break;
        default:
            break;
        }
        return open;
    }

    int AddBand(const XmlToken& t) {
        Fr3Band band;
        band.tag = TagOf(t);
        const std::string* h = t.Attr("Height");
        // A band without a readable height is 0 high and takes no room when bands are stacked.
        band.height = h != nullptr ? ToNumber(*h, 0) : 0;
        band.overlay = IsOverlay(t.name);
        source_->bands.push_back(std::move(band));
        return static_cast<int>(source_->bands.size()) - 1;
    }

    int AddObject(const XmlToken& t, LabelObjectKind kind, int band) {
        LabelObject o;
        o.kind = kind;
        // Set before the attributes, so a barcode without a font height gets -12, while a file's
        // Font.Height or Font.Size still overrides it.
        if (kind == LabelObjectKind::Barcode)
            o.font.height = -12;
        for (const auto& [n, v] : t.attrs)
            ApplyObjectAttr(o, n, v);
        // The object and its record are pushed together, so origin.index is the position of both
        // in their vectors.
        o.origin.index = static_cast<int>(source_->objects.size());
        Fr3ObjectRecord record;
        record.band = band;
        record.tag = TagOf(t);
        // The blanks ahead of it belong to it: a deleted object leaves no empty line.
        size_t begin = t.begin;
        // lastEnd_ stops the walk at the end of the previous closed element. In "<A/>\n  <B/>",
        // B's span takes "\n  " with it, but nothing of A.
        while (begin > lastEnd_ && IsBlankByte(text_[begin - 1]))
            --begin;
        record.span = {begin, t.end};
        source_->objects.push_back(std::move(record));
        layout_->objects.push_back(std::move(o));
        return static_cast<int>(layout_->objects.size()) - 1;
    }

    static bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void ReadRoot(const XmlToken& t) {
        if (const std::string* v = t.Attr("Version"))
            layout_->version = *v;
        // The printer falls back to kDefaultPrinterText when the root names none. A missing
        // Version keeps the layout's own.
        layout_->printer = kDefaultPrinterText;
        if (const std::string* p = t.Attr("PrintOptions.Printer"))
            layout_->printer = *p;
        if (const std::string* d = t.Attr("PropData"))
            layout_->variables = VariablesFromPropData(HexToBytes(*d));
        source_->root = TagOf(t);
    }

    void OnClose(const XmlToken& t) {
        // Searches from the innermost element outward for the name. A closing tag that matches
        // nothing open is ignored.
        for (size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].name != t.name)
                continue;
            // Elements left open inside it end where its closing tag begins.
            while (stack_.size() > i + 1)
                Close(stack_.size() - 1, t.begin, t.begin);
            Close(i, t.begin, t.end);
            return;
        }
    }

    // Ends the open element at index i (the innermost): its closing tag
    // spans closeBegin..closeEnd.
    void Close(size_t i, size_t closeBegin, size_t closeEnd) {
        // Copied before resize removes the entry from the stack.
        const Open open = stack_[i];
        stack_.resize(i);
        lastEnd_ = std::max(lastEnd_, closeEnd);
        size_t insertAt = closeBegin;
        // The insertion point is the closing tag's start moved back over blanks, but never past
        // the element's own opening tag.
        while (insertAt > open.begin && IsBlankByte(text_[insertAt - 1]))
            --insertAt;
        switch (open.scope) {
        case Scope::Page:
            source_->pageInsertAt = insertAt;
            break;
        case Scope::Band:
            source_->bands[static_cast<size_t>(open.record)].insertAt = insertAt;
            break;
        case Scope::Object:
            // An object's span runs from its leading blanks to the end of its closing tag.
            source_->objects[static_cast<size_t>(open.record)].span.end = closeEnd;
            break;
        case Scope::MemoText:
            // Each memo text element adds its own span, from its opening tag to the end of its
            // closing tag.
            source_->objects[static_cast<size_t>(open.record)].memoTexts.push_back({open.begin, closeEnd});
            break;
        case Scope::Variables:
            source_->variablesSpan = {open.begin, closeEnd};
            break;
        default:
            break;
        }
    }

    // Bands follow one another from the top of the printable area in the
    // order of the file, except where a report puts them elsewhere: the page
    // footer at the foot of the page, a column footer above it, the overlay
    // over the whole page. Objects are relative to their band.
    void PlaceBands() {
        const LabelPage& p = layout_->page;
        // Printable height in template units: 40 mm paper with 1 mm margins gives 38 mm.
        const double pageHeight = (p.paperHeight - p.topMargin - p.bottomMargin) * kUnitsPerMm;
        double pageFooter = 0;
        // The tallest page footer decides where column footers end.
        for (const Fr3Band& b : source_->bands)
            if (IsPageFooter(b.tag.name))
                pageFooter = std::max(pageFooter, b.height);
        double next = 0;
        // Example with a printable height of 380: a title of 20 sits at 0 and master data of 30 at
        // 20. A page footer of 10 sits at 370, and a column footer of 15 at 380 - 10 - 15 = 355.
        for (Fr3Band& b : source_->bands) {
            if (IsPageFooter(b.tag.name)) {
                b.top = pageHeight - b.height;
            } else if (IsColumnFooter(b.tag.name)) {
                b.top = pageHeight - pageFooter - b.height;
            } else if (b.overlay) {
                b.top = 0;
            } else {
                b.top = next;
                next += b.height;
            }
        }
        for (size_t i = 0; i < source_->objects.size(); ++i) {
            Fr3ObjectRecord& record = source_->objects[i];
            LabelObject& o = layout_->objects[i];
            if (record.band >= 0)
                o.top += source_->bands[static_cast<size_t>(record.band)].top;
            // record.read holds a copy of the object as read, with its top already page-relative.
            record.read = o;
        }
    }

    LabelLayout* layout_;
    Fr3Source* source_;
    std::string_view text_;
    std::vector<Open> stack_;
    size_t lastEnd_ = 0; // the end of the last element closed: blanks after it are not an object's
    bool sawRoot_ = false;
    bool sawPage_ = false;
};

} // namespace

bool ParseFr3(std::string_view text, LabelLayout* layout, std::string* error) {
    // Parsing goes into a local layout, and *layout is written only on success, so a failed parse
    // leaves the caller's layout as it was.
    LabelLayout parsed;
    // The parsed layout starts with no variables. Only the root's PropData or a Variables element
    // add any.
    parsed.variables.clear();
    auto source = std::make_shared<Fr3Source>();
    Fr3Parser parser(&parsed, source.get());
    if (!parser.Run(text)) {
        if (error != nullptr)
            *error = "нет страницы этикетки";
        return false;
    }
    // The whole text is kept beside the spans recorded while parsing, which are offsets into this
    // copy, together with the root's version, printer and variables.
    source->text = std::string(text);
    source->version = parsed.version;
    source->printer = parsed.printer;
    source->variables = parsed.variables;
    parsed.source.fr3 = std::move(source);
    *layout = std::move(parsed);
    return true;
}

namespace {

// Templates live in the data folder, which the operators' group may write
// in: one is never read through a link planted in its place. 0, or the errno
// (EFBIG for a file too large to be a template, EIO for a short read).
int ReadTemplateBytes(const std::string& path, std::string* text) {
    const int fd = OpenNoFollow(path, O_RDONLY);
    if (fd < 0)
        return errno;
    struct stat st {};
    // fstat runs on the descriptor already open, so the size checked is that of the file being
    // read.
    int why = ::fstat(fd, &st) != 0 ? errno : 0;
    // A negative size, or one above the limit, counts as too large.
    if (why == 0 && (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxTemplateBytes))
        why = EFBIG;
    if (why == 0) {
        text->resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        // The loop continues because read may return fewer bytes than asked, and EINTR is retried.
        // An end of file or error before the size from fstat is reached gives EIO.
        while (done < text->size()) {
            const ssize_t n = ::read(fd, text->data() + done, text->size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (!(n < 0 && errno == EINTR))
                break;
        }
        why = done == text->size() ? 0 : EIO;
    }
    ::close(fd);
    return why;
}

} // namespace

bool ReadFr3File(const std::string& path, LabelLayout* layout, std::string* error) {
    std::string text;
    const int failed = ReadTemplateBytes(path, &text);
    if (failed != 0) {
        // Too large and short reads get a message without system text. Other errnos add the
        // system's text for them.
        if (error != nullptr)
            *error = failed == EFBIG || failed == EIO
                         ? "Не удалось прочитать файл этикетки '" + path + "'"
                         : "Не удалось открыть файл этикетки '" + path + "': " + SystemErrorText(failed);
        return false;
    }
    std::string why;
    // The parser's reason is wrapped in a message that names the path.
    if (!ParseFr3(text, layout, &why)) {
        if (error != nullptr)
            *error = "Файл '" + path + "' не является шаблоном этикетки: " + why;
        return false;
    }
    return true;
}

} // namespace kelvo
