#pragma once
// A label layout as the engine holds it: one page and its objects. Positions
// and sizes of objects are in the template format's own unit, pixels at
// 96 dpi, relative to the printable area (paper minus margins); page sizes and
// margins are in millimetres. Texts are UTF-8.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {

struct Fr3Source;

inline constexpr double kUnitsPerMm = 96.0 / 25.4; // 3.77953 template units per mm
inline constexpr int32_t kColorNone = 0x1FFFFFFF;  // "no colour": transparent fill
inline constexpr const char* kDefaultPrinterText = "По умолчанию";

enum class LabelObjectKind { Memo, Barcode, Picture, Line, Shape };
enum class LabelShape { Rectangle, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };
enum class LabelHAlign { Left, Right, Center, Block };
enum class LabelVAlign { Top, Bottom, Center };

// Font.Style bits
inline constexpr int kFontBold = 1;
inline constexpr int kFontItalic = 2;
inline constexpr int kFontUnderline = 4;
inline constexpr int kFontStrikeOut = 8;

// Frame.Typ bits
inline constexpr int kFrameLeft = 1;
inline constexpr int kFrameRight = 2;
inline constexpr int kFrameTop = 4;
inline constexpr int kFrameBottom = 8;

struct LabelFont {
    std::string name = "Arial";
    int height = -13; // negative: character height in pixels at 96 dpi
    int style = 0;
    int32_t color = 0; // 0x00BBGGRR
    bool operator==(const LabelFont&) const = default;
};

// Which object of the template file an object was read from. Not part of
// what the label is: equal labels compare equal wherever they came from.
struct LabelOrigin {
    int index = -1; // the object's record in the layout's source; -1: made since
    bool operator==(const LabelOrigin&) const { return true; }
};

// The template file a layout was read from, so that saving it changes only
// what was edited and keeps all the rest (objects, bands, scripts, datasets
// and attributes this program does not show) as it was. Not part of what the
// label is, as LabelOrigin.
struct LabelSource {
    std::shared_ptr<const Fr3Source> fr3;
    bool operator==(const LabelSource&) const { return true; }
};

struct LabelObject {
    LabelObjectKind kind = LabelObjectKind::Memo;
    std::string name;
    double left = 0, top = 0, width = 0, height = 0;
    int rotation = 0; // degrees, counter-clockwise: 0, 90, 180, 270
    LabelHAlign hAlign = LabelHAlign::Left;
    LabelFont font;
    // Memo: text with [VARIABLE] placeholders.
    std::string text;
    LabelVAlign vAlign = LabelVAlign::Top;
    bool wordWrap = true;
    int frameTyp = 0;
    double frameWidth = 1;
    int32_t fillColor = kColorNone;
    double gapX = 2, gapY = 1;
    // Barcode: text is the sample or filled-in data; expression, when not
    // empty, names where the data comes from.
    std::string barType = "bcCode39";
    std::string expression;
    double wideBarRatio = 2;
    double zoom = 1;
    bool showText = true;
    bool calcCheckSum = false;
    // Picture: the stored stream holding a BMP, PNG or JPEG image.
    std::string picture;
    bool stretched = true;
    bool keepAspectRatio = true;
    bool center = false;
    // Line: along its width or height (the other is 0), or corner to corner.
    bool diagonal = false;
    // Shape; drawn with the frame's width and colour, filled with fillColor.
    LabelShape shape = LabelShape::Rectangle;
    int32_t frameColor = 0;
    LabelOrigin origin;

    bool operator==(const LabelObject&) const = default;
};

struct LabelPage {
    double paperWidth = 210, paperHeight = 297; // mm
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;
    bool landscape = false;
    bool operator==(const LabelPage&) const = default;
};

// A report variable; a name starting with a blank is a category heading.
struct LabelVariable {
    std::string name;
    std::string value;
    bool operator==(const LabelVariable&) const = default;
};

struct LabelLayout {
    std::string version = "4.0";
    std::string printer = kDefaultPrinterText;
    LabelPage page;
    std::vector<LabelObject> objects;
    std::vector<LabelVariable> variables;
    LabelSource source; // empty for a layout made here

    LabelObject* FindObject(const std::string& name);
    const LabelObject* FindObject(const std::string& name) const;
    bool operator==(const LabelLayout&) const = default;
};

} // namespace kelvo
