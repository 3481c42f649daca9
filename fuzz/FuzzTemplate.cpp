// Any bytes as a label template, in either form of the format (the older one
// with Windows-1251 attributes, bands and the variables in a PropData stream,
// or the newer UTF-8 one), read through a real file as the label window reads
// it. A layout read and written out unedited gives the same bytes back; an
// edited one (an object moved, one deleted, one added) reads back with its
// objects; what is written must read back to a layout that writes the same text.
#include "FuzzFolder.h"
#include "labels/engine/Fr3Reader.h"
#include "labels/engine/Fr3Writer.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool Finite(const kelvo::LabelLayout& l) {
    const kelvo::LabelPage& p = l.page;
    for (const double v :
         {p.paperWidth, p.paperHeight, p.leftMargin, p.topMargin, p.rightMargin, p.bottomMargin})
        if (!std::isfinite(v))
            return false;
    for (const kelvo::LabelObject& o : l.objects) {
        for (const double v :
             {o.left, o.top, o.width, o.height, o.frameWidth, o.gapX, o.gapY, o.wideBarRatio, o.zoom})
            if (!std::isfinite(v))
                return false;
        if (o.rotation % 90 != 0 || o.rotation < 0 || o.rotation >= 360)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kelvo::fuzz::WriteFile("label.fr3", data, size);
    kelvo::LabelLayout layout;
    std::string error;
    if (!kelvo::ReadFr3File(path, &layout, &error)) {
        if (error.find(path) == std::string::npos)
            std::abort();
        return 0;
    }
    if (!Finite(layout))
        std::abort();

    if (kelvo::LayoutToFr3(layout) != std::string(reinterpret_cast<const char*>(data), size))
        std::abort();

    kelvo::LabelLayout edited = layout;
    if (!edited.objects.empty()) {
        edited.objects.back().left += 1;
        edited.objects.erase(edited.objects.begin());
    }
    kelvo::LabelObject added;
    added.name = "Added";
    added.text = "[IMEI]";
    added.top = 5;
    edited.objects.push_back(added);
    const std::string written = kelvo::LayoutToFr3(edited);
    kelvo::LabelLayout again;
    if (!kelvo::ParseFr3(written, &again, &error) || kelvo::LayoutToFr3(again) != written ||
        again.objects.size() < edited.objects.size() || again.FindObject("Added") == nullptr)
        std::abort();
    return 0;
}
