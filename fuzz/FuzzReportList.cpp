// Any bytes as the print-list file Reports.ini. Every "%D" in the input stands
// for the target's folder, which holds two templates ("a.fr3" and, in
// Windows-1251 in the file, "Этикетка 1.fr3") and a folder named "dir.fr3",
// so that entries naming real templates are reached. The list loaded holds
// only existing regular files, each once, and a save and load keeps it as it
// is.
#include "FuzzFolder.h"
#include "labels/LABEL_REPORT_LIST.h"
#include "labels/LabelTemplates.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

void MakeTemplates() {
    static const bool made = [] {
        kelvo::fuzz::WriteFile("a.fr3", "<TfrxReport/>", 13);
        kelvo::fuzz::WriteFile("Этикетка 1.fr3", "<TfrxReport/>", 13);
        ::mkdir(kelvo::fuzz::PathOf("dir.fr3").c_str(), 0700);
        return true;
    }();
    (void)made;
}

std::string WithFolder(const uint8_t* data, size_t size) {
    const std::string folder = kelvo::fuzz::Folder();
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '%' && i + 1 < size && data[i + 1] == 'D') {
            text += folder;
            ++i;
        } else {
            text += static_cast<char>(data[i]);
        }
    }
    return text;
}

bool SameLists(const kelvo::LABEL_REPORT_LIST& a, const kelvo::LABEL_REPORT_LIST& b) {
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (a.At(i)->fileName != b.At(i)->fileName || a.At(i)->printer != b.At(i)->printer)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MakeTemplates();
    const std::string text = WithFolder(data, size);
    const std::string path = kelvo::fuzz::WriteFile("Reports.ini", text.data(), text.size());

    kelvo::LABEL_REPORT_LIST list;
    list.LoadFrom(path);
    for (int i = 0; i < list.Count(); ++i)
        if (!kelvo::TemplateFileExists(list.At(i)->fileName) || list.IndexOf(list.At(i)->fileName) != i)
            std::abort();

    const std::string copy = kelvo::fuzz::PathOf("Copy.ini");
    if (!list.SaveTo(copy))
        std::abort();
    kelvo::LABEL_REPORT_LIST again;
    again.LoadFrom(copy);
    if (!SameLists(list, again))
        std::abort();
    return 0;
}
