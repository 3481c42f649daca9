#pragma once
// One entry of the print list: a label template and the printer it goes to.
#include <string>

namespace kelvo {

struct LABEL_REPORT {
    std::string fileName; // full path of the template file
    std::string printer;  // empty: the label printer of the settings
};

} // namespace kelvo
