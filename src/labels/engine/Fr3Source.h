#pragma once
// The text of a template file and where in it the reader found the parts a
// layout holds. The writer changes those parts in place and copies every
// other byte as it was.
#include "labels/engine/LabelLayout.h"

#include <string>
#include <vector>

namespace kelvo {

struct Fr3Span {
    size_t begin = 0, end = 0;
};

struct Fr3Attr {
    std::string name;
    Fr3Span span; // the whole name="value"
};

struct Fr3Tag {
    std::string name;
    Fr3Span span; // from '<' to '>'
    bool selfClosing = false;
    std::vector<Fr3Attr> attrs;
};

struct Fr3Band {
    Fr3Tag tag;
    double top = 0; // where a report puts it on the page, template units
    double height = 0;
    bool overlay = false;
    size_t insertAt = 0; // where new objects go: ahead of the blanks before its closing tag
};

struct Fr3ObjectRecord {
    LabelObject read; // as the reader made it
    int band = -1;    // index into bands; -1: directly on the page
    Fr3Span span;     // the element, with the blanks ahead of it
    Fr3Tag tag;
    std::vector<Fr3Span> memoTexts; // child elements holding the memo's text
};

struct Fr3Source {
    std::string text;
    Fr3Tag root;
    std::string version;
    std::string printer;
    std::vector<LabelVariable> variables;
    bool variablesElement = false; // the variables came in a <Variables> element
    Fr3Span variablesSpan;
    Fr3Tag page;
    LabelPage pageRead;
    size_t pageInsertAt = 0; // where new objects go when the page has no bands
    std::vector<Fr3Band> bands;
    std::vector<Fr3ObjectRecord> objects;
};

} // namespace kelvo
