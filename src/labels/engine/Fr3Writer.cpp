/*
 * Turns a label layout into the text of an .fr3 template. When the layout came from a file
 * (layout.source.fr3 is set), Fr3Patch records edits against that file's text for the root tag,
 * the variables, the page tag and each object, then applies them in offset order, so bytes outside
 * the edited spans are copied as they were. Without a source, FreshFr3 builds a whole template in
 * the newer UTF-8 form with a single title band. A patched text is parsed back and its object
 * kinds and names compared with the layout's, and the fresh form is written on any mismatch.
 * WriteFr3File refuses a symbolic link at the path, then replaces the file with the result.
 */
#include "labels/engine/Fr3Writer.h"

#include "labels/engine/Fr3Reader.h"
#include "labels/engine/Fr3Source.h"
#include "labels/engine/PropData.h"
#include "labels/engine/XmlTagScanner.h"
#include "settings/ReplaceFile.h"
#include "settings/SystemErrorText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

// Shortest round-trip form, independent of the locale: 2.5 gives "2.5" and 10.0 gives "10".
std::string Num(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string Bool(bool v) {
    return v ? "True" : "False";
}

// Left, and any value not listed, is written as haLeft.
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

// The enum's integer value indexes the table directly, so it must lie in 0..6 and follow this
// order.
const char* ShapeName(LabelShape s) {
    static const char* const kNames[] = {"skRectangle", "skRoundRectangle", "skEllipse",  "skTriangle",
                                         "skDiamond",   "skDiagonal1",      "skDiagonal2"};
    return kNames[static_cast<int>(s)];
}

// Memo, and any kind not listed, is written as a memo element.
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

using Attrs = std::vector<std::pair<std::string, std::string>>;

// The value passes through EncodeXmlValue before it is quoted; the name is written as given.
std::string AttrText(const std::string& name, const std::string& value) {
    return name + "=\"" + EncodeXmlValue(value) + "\"";
}

void AppendAttrs(std::string& out, const Attrs& attrs) {
    for (const auto& [name, value] : attrs)
        out += ' ' + AttrText(name, value);
}

void AddFontAttrs(Attrs& a, const LabelFont& f) {
    a.insert(a.end(), {{"Font.Charset", "1"},
                       {"Font.Color", std::to_string(f.color)},
                       {"Font.Height", std::to_string(f.height)},
                       {"Font.Name", f.name},
                       {"Font.Style", std::to_string(f.style)}});
}

// The attributes an object is written with; top relative to its band.
Attrs ObjectAttrs(const LabelObject& o, double top) {
    // Geometry comes first for every kind. Top is the caller's band-relative value rather than
    // o.top. The order of entries here is the order of attributes in fresh output and of values
    // RewriteTag appends.
    Attrs a{{"Name", o.name},
            {"Left", Num(o.left)},
            {"Top", Num(top)},
            {"Width", Num(o.width)},
            {"Height", Num(o.height)}};
    // Each kind adds only its own attributes; lines, shapes and pictures get no font.
    switch (o.kind) {
    case LabelObjectKind::Memo:
        AddFontAttrs(a, o.font);
        a.insert(a.end(), {{"Color", std::to_string(o.fillColor)},
                           {"Frame.Typ", std::to_string(o.frameTyp)},
                           {"Frame.Width", Num(o.frameWidth)},
                           {"GapX", Num(o.gapX)},
                           {"GapY", Num(o.gapY)},
                           {"HAlign", HAlignName(o.hAlign)},
                           {"ParentFont", "False"},
                           {"Rotation", std::to_string(o.rotation)},
                           {"VAlign", VAlignName(o.vAlign)},
                           {"WordWrap", Bool(o.wordWrap)},
                           {"Text", o.text}});
        break;
    case LabelObjectKind::Barcode:
        a.insert(
            a.end(),
            {{"BarType", o.barType}, {"CalcCheckSum", Bool(o.calcCheckSum)}, {"Expression", o.expression}});
        AddFontAttrs(a, o.font);
        a.insert(a.end(), {{"HAlign", HAlignName(o.hAlign)},
                           {"Rotation", std::to_string(o.rotation)},
                           {"ShowText", Bool(o.showText)},
                           {"Text", o.text},
                           {"WideBarRatio", Num(o.wideBarRatio)},
                           {"Zoom", Num(o.zoom)}});
        break;
    case LabelObjectKind::Picture:
        a.insert(a.end(), {{"Center", Bool(o.center)},
                           {"KeepAspectRatio", Bool(o.keepAspectRatio)},
                           {"Stretched", Bool(o.stretched)},
                           {"HAlign", HAlignName(o.hAlign)},
                           {"Rotation", std::to_string(o.rotation)},
                           {"Picture.PropData", BytesToHex(o.picture)}});
        break;
    case LabelObjectKind::Line:
        a.insert(a.end(), {{"Diagonal", Bool(o.diagonal)},
                           {"Frame.Color", std::to_string(o.frameColor)},
                           {"Frame.Width", Num(o.frameWidth)}});
        break;
    case LabelObjectKind::Shape:
        a.insert(a.end(), {{"Color", std::to_string(o.fillColor)},
                           {"Frame.Color", std::to_string(o.frameColor)},
                           {"Frame.Width", Num(o.frameWidth)},
                           {"Shape", ShapeName(o.shape)}});
        break;
    }
    return a;
}

// Serves both as the new values and, built from the page as read, as the old ones in RewriteTag;
// the fixed Name and PaperSize are then equal on both sides and are never rewritten or added.
Attrs PageAttrs(const LabelPage& p) {
    return {{"Name", "Page1"},
            {"Orientation", p.landscape ? "poLandscape" : "poPortrait"},
            {"PaperWidth", Num(p.paperWidth)},
            {"PaperHeight", Num(p.paperHeight)},
            {"PaperSize", "256"},
            {"LeftMargin", Num(p.leftMargin)},
            {"RightMargin", Num(p.rightMargin)},
            {"TopMargin", Num(p.topMargin)},
            {"BottomMargin", Num(p.bottomMargin)}};
}

// As with the page, the two constant attributes never count as changed when patching.
Attrs RootAttrs(const std::string& version, const std::string& printer) {
    return {{"Version", version},
            {"DotMatrixReport", "False"},
            {"PrintOptions.Printer", printer},
            {"ScriptLanguage", "PascalScript"}};
}

// Always self-closing: a new object has no child elements.
std::string ObjectElement(const LabelObject& o, double top) {
    std::string out = "<";
    out += ElementName(o.kind);
    AppendAttrs(out, ObjectAttrs(o, top));
    return out + "/>";
}

// Each item goes on its own line, two spaces deeper than indent, and the closing tag sits at
// indent; the opening tag takes no indent, so the caller places it. No variables with indent "  "
// gives "<Variables>\n  </Variables>".
std::string VariablesElement(const std::vector<LabelVariable>& variables, const std::string& indent) {
    std::string out = "<Variables>";
    for (const LabelVariable& v : variables) {
        out += "\n" + indent + "  <item";
        AppendAttrs(out, {{"Name", v.name}, {"Value", v.value}});
        out += "/>";
    }
    return out + "\n" + indent + "</Variables>";
}

// The one band sits at 0,0 and covers the printable area, so objects keep o.top as written. A 58
// mm wide paper with 2 mm side margins gives a band 54 * kUnitsPerMm wide.
std::string FreshFr3(const LabelLayout& layout) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport";
    AppendAttrs(out, RootAttrs(layout.version, layout.printer));
    out += ">\n  " + VariablesElement(layout.variables, "  ") + "\n  <TfrxReportPage";
    const LabelPage& p = layout.page;
    AppendAttrs(out, PageAttrs(p));
    out += ">\n    <TfrxReportTitle";
    const double width = (p.paperWidth - p.leftMargin - p.rightMargin) * kUnitsPerMm;
    const double height = (p.paperHeight - p.topMargin - p.bottomMargin) * kUnitsPerMm;
    AppendAttrs(out, {{"Name", "ReportTitle1"},
                      {"Left", "0"},
                      {"Top", "0"},
                      {"Width", Num(width)},
                      {"Height", Num(height)}});
    out += ">\n";
    for (const LabelObject& o : layout.objects)
        out += "      " + ObjectElement(o, o.top) + "\n";
    out += "    </TfrxReportTitle>\n  </TfrxReportPage>\n</TfrxReport>\n";
    return out;
}

// Other names the reader takes for an attribute the writer writes.
std::string CanonicalName(const std::string& name) {
    // Lets RewriteTag match a file's attribute to the name ObjectAttrs uses; all three memo text
    // names collapse to Text.
    if (name == "Memo.UTF8W" || name == "Memo.UTF8" || name == "Memo.Text")
        return "Text";
    if (name == "Fill.BackColor")
        return "Color";
    if (name == "Font.Size")
        return "Font.Height";
    return name;
}

// The value under the file's own name for it.
std::string ValueAs(const std::string& fileName, const std::string& value) {
    // Only Font.Size has another unit. A Font.Height of "-16" gives 16 * 72 / 96 = 12 points; text
    // that does not parse leaves pixels at 0 and gives "0".
    if (fileName != "Font.Size")
        return value;
    // Points, from the pixel height at 96 dpi; read as written whatever the
    // locale (strtod would stop at the point under ru_RU).
    double pixels = 0;
    std::from_chars(value.data(), value.data() + value.size(), pixels);
    return Num(std::abs(pixels) * 72.0 / 96.0);
}

// Linear search; the first entry with the name wins.
const std::string* Find(const Attrs& attrs, const std::string& name) {
    for (const auto& [n, v] : attrs)
        if (n == name)
            return &v;
    return nullptr;
}

// A start tag rewritten: attributes whose value is unchanged keep their
// text; changed ones get the new value under the file's own name (other
// names for the same value are dropped); unknown ones stay as they were;
// changed values the tag lacked are added at its end.
std::string RewriteTag(const std::string& text, const Fr3Tag& tag, const Attrs& now, const Attrs& before) {
    // Each kept attribute is written after a single space, so the tag's own spacing between
    // attributes is not kept. An attribute is copied raw when it is unknown to either list or its
    // value is equal in both. A tag holding both Memo.UTF8W and Memo.Text with a changed text
    // writes the new text once, under the first of these names, and drops the other.
    std::string out = "<" + tag.name;
    std::vector<std::string> written;
    std::vector<std::string> present;
    for (const Fr3Attr& a : tag.attrs) {
        const std::string canonical = CanonicalName(a.name);
        present.push_back(canonical);
        const std::string* value = Find(now, canonical);
        const std::string* old = Find(before, canonical);
        if (value == nullptr || old == nullptr || *value == *old) {
            out += ' ' + text.substr(a.span.begin, a.span.end - a.span.begin);
            continue;
        }
        if (std::find(written.begin(), written.end(), canonical) != written.end())
            continue;
        written.push_back(canonical);
        out += ' ' + AttrText(a.name, ValueAs(a.name, *value));
    }
    // present holds canonical names, so a value the tag held under another name is not appended
    // again.
    for (const auto& [name, value] : now) {
        const std::string* old = Find(before, name);
        if (std::find(present.begin(), present.end(), name) == present.end() &&
            (old == nullptr || *old != value))
            out += ' ' + AttrText(name, value);
    }
    return out + (tag.selfClosing ? "/>" : ">");
}

// Replaces [begin, end) of the source text with text; begin equal to end is a pure insertion.
struct Edit {
    size_t begin, end;
    std::string text;
};

// Holds references to the layout and the source, which must outlive it. Edits and pending objects
// accumulate in its members, so each instance serves one Run.
class Fr3Patch {
public:
    Fr3Patch(const LabelLayout& layout, const Fr3Source& source) : layout_(layout), src_(source) {}

    // The Patch steps only record edits; Apply then builds the text in one pass, whatever order
    // they were recorded in.
    std::string Run() {
        PatchRoot();
        PatchVariables();
        PatchPage();
        PatchObjects();
        return Apply();
    }

private:
    std::string Raw(Fr3Span s) const { return src_.text.substr(s.begin, s.end - s.begin); }

    // Unchanged version and printer leave the root tag's bytes untouched.
    void PatchRoot() {
        if (layout_.version == src_.version && layout_.printer == src_.printer)
            return;
        edits_.push_back({src_.root.span.begin, src_.root.span.end,
                          RewriteTag(src_.text, src_.root, RootAttrs(layout_.version, layout_.printer),
                                     RootAttrs(src_.version, src_.printer))});
    }

    // Older templates keep their variables in a binary property of the
    // root; a <Variables> element after it takes their place when they
    // change, and the property stays for what else it holds.
    void PatchVariables() {
        // When they differ, a zero-width edit at the root tag's end puts the new element right
        // after the start tag.
        if (layout_.variables == src_.variables)
            return;
        if (src_.variablesElement)
            edits_.push_back({src_.variablesSpan.begin, src_.variablesSpan.end,
                              VariablesElement(layout_.variables, "  ")});
        else
            edits_.push_back(
                {src_.root.span.end, src_.root.span.end, "\n  " + VariablesElement(layout_.variables, "  ")});
    }

    void PatchPage() {
        if (layout_.page == src_.pageRead)
            return;
        edits_.push_back(
            {src_.page.span.begin, src_.page.span.end,
             RewriteTag(src_.text, src_.page, PageAttrs(layout_.page), PageAttrs(src_.pageRead))});
    }

    // -1 stands for the page itself, whose top is 0.
    double BandTop(int band) const { return band < 0 ? 0 : src_.bands[static_cast<size_t>(band)].top; }

    // Half-open: a band at 20 with height 30 holds tops from 20 up to but not including 50, so a
    // top of 50 belongs to the next band.
    bool InBand(int band, double top) const {
        const Fr3Band& b = src_.bands[static_cast<size_t>(band)];
        return top >= b.top && top < b.top + b.height;
    }

    // The band an object made here, or moved out of its band, goes into:
    // one it lies in, the overlay, else the last band above it.
    int ChooseBand(const LabelObject& o) const {
        // No bands: the object goes straight onto the page.
        if (src_.bands.empty())
            return -1;
        // With non-overlay bands at 0 (height 30) and at 40, an object at 35 lies in neither; band
        // 0 starts above it and band 1 does not, so band 0 is chosen. An overlay band wins over
        // that choice, and above stays 0 even when the object lies above every band.
        int overlay = -1, above = 0;
        for (size_t i = 0; i < src_.bands.size(); ++i) {
            const Fr3Band& b = src_.bands[i];
            if (b.overlay) {
                overlay = static_cast<int>(i);
                continue;
            }
            if (InBand(static_cast<int>(i), o.top))
                return static_cast<int>(i);
            if (b.top <= o.top)
                above = static_cast<int>(i);
        }
        return overlay >= 0 ? overlay : above;
    }

    // An object read from the file: its new text when changed, in its band
    // or, moved out of it, in the band it now lies in.
    void PatchObject(const LabelObject& o, const Fr3ObjectRecord& record) {
        int band = record.band;
        // An object leaves its band only when its top changed and now falls outside the band;
        // objects directly on the page stay there.
        if (band >= 0 && o.top != record.read.top && !InBand(band, o.top))
            band = ChooseBand(o);
        // Unchanged and in the same band: no edit, and its bytes are copied as they were.
        if (band == record.band && o == record.read)
            return;
        // The old values are taken relative to the old band, so a move alone shows up as a changed
        // Top.
        const Attrs now = ObjectAttrs(o, RelativeTop(o, band));
        const Attrs before = ObjectAttrs(record.read, RelativeTop(record.read, record.band));
        std::string element = RewriteTag(src_.text, record.tag, now, before);
        // The memo's text now stands in the tag: elements holding the old one go.
        size_t at = record.tag.span.end;
        if (o.text != record.read.text)
            for (const Fr3Span& memo : record.memoTexts) {
                element += src_.text.substr(at, memo.begin - at);
                at = memo.end;
            }
        element += src_.text.substr(at, record.span.end - at);
        // Rewritten in place, with the blanks that preceded it kept.
        if (band == record.band) {
            const Fr3Span blanks{record.span.begin, record.tag.span.begin};
            edits_.push_back({record.span.begin, record.span.end, Raw(blanks) + element});
            return;
        }
        // Moved: removed along with its leading blanks, then inserted into its new band by
        // InsertPending.
        edits_.push_back({record.span.begin, record.span.end, ""});
        pending_.push_back({band, element});
    }

    // Positions within a band, without the noise of adding the band's top
    // and taking it off again.
    double RelativeTop(const LabelObject& o, int band) const {
        // Rounds to nine decimals so Num does not write something like 18.900000000000002 for 37.8
        // - 18.9.
        return std::round((o.top - BandTop(band)) * 1e9) / 1e9;
    }

    void PatchObjects() {
        // Only the first layout object claiming a source index patches that record; a second claim
        // is treated as a new object.
        std::vector<bool> kept(src_.objects.size(), false);
        for (const LabelObject& o : layout_.objects) {
            const int i = o.origin.index;
            if (i >= 0 && static_cast<size_t>(i) < src_.objects.size() && !kept[static_cast<size_t>(i)]) {
                kept[static_cast<size_t>(i)] = true;
                PatchObject(o, src_.objects[static_cast<size_t>(i)]);
            } else {
                const int band = ChooseBand(o);
                pending_.push_back({band, ObjectElement(o, RelativeTop(o, band))});
            }
        }
        // Source objects no layout object claimed are deleted, leading blanks included.
        for (size_t i = 0; i < kept.size(); ++i)
            if (!kept[i])
                edits_.push_back({src_.objects[i].span.begin, src_.objects[i].span.end, ""});
        InsertPending();
    }

    void InsertPending() {
        // Starts at -1, the page, then each band in order; several objects for one band go
        // together in one insertion.
        for (int band = -1; band < static_cast<int>(src_.bands.size()); ++band) {
            std::string text;
            for (const auto& [b, element] : pending_)
                if (b == band)
                    text += "\n      " + element;
            if (text.empty())
                continue;
            if (band < 0) {
                edits_.push_back({src_.pageInsertAt, src_.pageInsertAt, text});
                continue;
            }
            const Fr3Band& b = src_.bands[static_cast<size_t>(band)];
            if (!b.tag.selfClosing) {
                edits_.push_back({b.insertAt, b.insertAt, text});
                continue;
            }
            // <Band .../> becomes <Band ...> objects </Band>.
            std::string tag = Raw(b.tag.span);
            tag.erase(tag.size() - 2);
            while (!tag.empty() && (tag.back() == ' ' || tag.back() == '/'))
                tag.pop_back();
            edits_.push_back(
                {b.tag.span.begin, b.tag.span.end, tag + ">" + text + "\n    </" + b.tag.name + ">"});
        }
    }

    // stable_sort keeps edits that share a start offset in the order they were recorded. An edit
    // starting inside the span a previous one replaced is skipped.
    std::string Apply() {
        std::stable_sort(edits_.begin(), edits_.end(),
                         [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
        std::string out;
        size_t at = 0;
        for (const Edit& e : edits_) {
            if (e.begin < at)
                continue; // cannot happen: edits do not overlap
            out.append(src_.text, at, e.begin - at);
            out += e.text;
            at = e.end;
        }
        out.append(src_.text, at, std::string::npos);
        return out;
    }

    const LabelLayout& layout_;
    const Fr3Source& src_;
    std::vector<Edit> edits_;
    std::vector<std::pair<int, std::string>> pending_; // band and element of objects to add
};

// The objects' kinds and names, in no order: what must read back.
std::multiset<std::pair<int, std::string>> ObjectNames(const LabelLayout& l) {
    std::multiset<std::pair<int, std::string>> names;
    for (const LabelObject& o : l.objects)
        names.emplace(static_cast<int>(o.kind), o.name);
    return names;
}

} // namespace

std::string LayoutToFr3(const LabelLayout& layout) {
    if (!layout.source.fr3)
        return FreshFr3(layout);
    std::string patched = Fr3Patch(layout, *layout.source.fr3).Run();
    // A damaged file (one that ends inside a tag, a comment or an element)
    // can swallow what is added after its damage. Then the label is written
    // whole in the newer form rather than lose what the designer made.
    LabelLayout back;
    // Parsing fails, or objects go missing, when the patched text does not read back as the layout
    // did.
    const bool whole = ParseFr3(patched, &back, nullptr) && ObjectNames(back) == ObjectNames(layout);
    return whole ? patched : FreshFr3(layout);
}

bool WriteFr3File(const std::string& path, const LabelLayout& layout, std::string* error) {
    // Templates live in the data folder, which the operators' group may write
    // in: a link planted where a template should be is refused, so a save
    // never writes the file it names elsewhere.
    struct stat st {};
    // lstat does not follow the link, so a link at the path is seen as such and reported as ELOOP;
    // otherwise ReplaceFile's result, 0 on success, decides.
    const int why = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                        ? ELOOP
                        : ReplaceFile(path, LayoutToFr3(layout));
    if (why != 0 && error != nullptr)
        *error = "Не удалось записать файл этикетки '" + path + "': " + SystemErrorText(why);
    return why == 0;
}

} // namespace kelvo
