// Any bytes as an INI file, loaded from a real file as the program loads its
// settings. What a load keeps must survive a save: the saved text, loaded
// again, saves to the same text. Every key found is read as text, integer and
// boolean, and a write is read back.
#include "FuzzFolder.h"
#include "settings/TFastIniFile.h"

#include <cstdlib>
#include <string>

namespace {

std::string SavedTextOf(const std::string& path) {
    const kelvo::TFastIniFile ini(path);
    if (ini.Dirty())
        std::abort();
    return ini.SaveText();
}

void ReadEveryKey(const kelvo::TFastIniFile& ini) {
    for (int i = 0; i < ini.SectionCount(); ++i) {
        const kelvo::TIniSection* s = ini.SectionAt(i);
        // Lookups take the first section of a name, which is never a later one.
        const kelvo::TIniSection* first = ini.FindSection(s->Name());
        if (first == nullptr || (first != s && !kelvo::SameIniName(first->Name(), s->Name())))
            std::abort();
        for (int k = 0; k < s->ParamCount(); ++k) {
            const std::string& key = s->ParamAt(k)->Name();
            // A key of a later section of the same name is out of reach.
            const kelvo::TIniParam* found = first->FindParam(key);
            if ((found == nullptr && first == s) ||
                ini.ReadString(s->Name(), key, "\x01") != (found != nullptr ? found->Value() : "\x01"))
                std::abort();
            (void)ini.ReadInteger(s->Name(), key, -1);
            (void)ini.ReadBool(s->Name(), key, false);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kelvo::fuzz::WriteFile("a.ini", data, size);
    const std::string saved = SavedTextOf(path);
    const std::string copy = kelvo::fuzz::WriteFile("b.ini", saved.data(), saved.size());
    if (SavedTextOf(copy) != saved)
        std::abort();

    kelvo::TFastIniFile ini(path, false);
    ReadEveryKey(ini);
    if (const kelvo::TIniSection* s = ini.SectionAt(0); s != nullptr && s->ParamCount() > 0) {
        const std::string section = s->Name();
        const std::string key = s->ParamAt(0)->Name();
        ini.WriteInteger(section, key, -2147483647 - 1);
        if (ini.ReadInteger(section, key, 0) != -2147483647 - 1 || !ini.Dirty())
            std::abort();
    }
    if (!ini.Save() || ini.Dirty())
        std::abort();
    return 0;
}
