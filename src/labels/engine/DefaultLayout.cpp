/*
 * Builds in memory the layout a new template starts from: the page, the stand's variables, and
 * three objects (a picture, a text memo and a barcode) placed in template units through Mm. The
 * picture is drawn with Qt at run time, encoded as PNG and passed to PictureStreamFromImage to get
 * the form templates store pictures in.
 */
#include "labels/engine/DefaultLayout.h"

#include "labels/engine/PropData.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

namespace kelvo {
namespace {

double Mm(double mm) {
    // Positions below are given in millimetres and converted here, so they can be checked directly
    // against the 70 x 40 mm page.
    return mm * kUnitsPerMm;
}

// A small black and white mark for the picture: drawn, not taken from a
// file, so the program carries no image resources.
std::string DefaultPicture() {
    QImage image(208, 34, QImage::Format_Mono);
    image.fill(1);
    {
        // Painting happens on an RGB image that is then thresholded to one bit per pixel, so every
        // pixel comes out fully black or white.
        QImage rgb(image.size(), QImage::Format_RGB32);
        rgb.fill(Qt::white);
        QPainter p(&rgb);
        p.setRenderHint(QPainter::Antialiasing, false);
        // There are 3-pixel rules at top and bottom, and eight 12 x 14 blocks 25 pixels apart. The
        // last block starts at 8 + 7 * 25 = 183 and ends at 195, inside the 208-pixel width.
        p.fillRect(QRect(0, 0, 208, 3), Qt::black);
        p.fillRect(QRect(0, 31, 208, 3), Qt::black);
        for (int i = 0; i < 8; ++i)
            p.fillRect(QRect(8 + i * 25, 10, 12, 14), Qt::black);
        // Painting is ended before the image is converted, so the conversion sees the finished
        // drawing.
        p.end();
        image = rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return PictureStreamFromImage(std::string_view(png.constData(), static_cast<size_t>(png.size())));
}

} // namespace

std::vector<LabelVariable> StandVariables() {
    return {{" Стенд", ""}, {"NCOMP", ""}, {"IMEI", ""}, {"PO", ""},
            {"YEAR", ""},   {"MONTH", ""}, {"DATE", ""}};
}

LabelLayout DefaultLabelLayout() {
    LabelLayout l;
    l.version = "4.0";
    l.printer = kDefaultPrinterText;
    l.page = LabelPage{70, 40, 1, 1, 1, 1, false};
    l.variables = StandVariables();

    LabelObject picture;
    picture.kind = LabelObjectKind::Picture;
    picture.name = "Picture1";
    picture.left = Mm(7);
    picture.top = Mm(1);
    picture.width = Mm(55);
    picture.height = Mm(9);
    picture.picture = DefaultPicture();
    picture.center = true;
    l.objects.push_back(picture);

    LabelObject memo;
    memo.kind = LabelObjectKind::Memo;
    memo.name = "NCOMP";
    // The memo is 68 mm wide, the 70 mm page less both 1 mm margins. The objects stack downwards:
    // picture 1..10 mm, memo 8..17 mm, barcode 17..36 mm, all within the 38 mm between the
    // margins.
    memo.left = 0;
    memo.top = Mm(8);
    memo.width = Mm(68);
    memo.height = Mm(9);
    memo.hAlign = LabelHAlign::Center;
    memo.vAlign = LabelVAlign::Center;
    memo.font.name = "Arial";
    memo.font.height = -16; // 12 points
    memo.text = "[NCOMP]";
    l.objects.push_back(memo);

    LabelObject barcode;
    barcode.kind = LabelObjectKind::Barcode;
    barcode.name = "BarCode";
    barcode.left = Mm(5);
    barcode.top = Mm(17);
    barcode.width = Mm(58);
    barcode.height = Mm(19);
    barcode.barType = "bcCode39";
    barcode.wideBarRatio = 2;
    barcode.text = "123456789012345";
    // This is the same font height AddObject in the reader gives a barcode read from a file
    // without one.
    barcode.font.height = -12;
    l.objects.push_back(barcode);
    return l;
}

} // namespace kelvo
