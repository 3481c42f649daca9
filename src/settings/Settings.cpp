/*
 * Typed access to the settings file. The Read/Write helpers pass a key's section, name and default
 * to TFastIniFile, with text going through the Windows-1251 conversion. The Correct* functions
 * clamp values, and ReadLinkSettings gathers the link settings. IniFile is the single program-wide
 * object that OpenIniFile and CloseIniFile manage.
 */
#include "settings/Settings.h"

#include "settings/Cp1251.h"
#include "settings/DataFolder.h"

#include <algorithm>

namespace kelvo {

std::unique_ptr<TFastIniFile> IniFile;

int32_t ReadInt(const TFastIniFile& ini, const IntKey& k) {
    return ini.ReadInteger(k.section, k.key, k.def);
}

bool ReadBool(const TFastIniFile& ini, const BoolKey& k) {
    return ini.ReadBool(k.section, k.key, k.def);
}

bool ReadBoolOr(const TFastIniFile& ini, const BoolKey& k, bool def) {
    return ini.ReadBool(k.section, k.key, def);
}

std::string ReadText(const TFastIniFile& ini, const TextKey& k) {
    return ReadText(ini, k.section, k.key, k.def);
}

void WriteInt(TFastIniFile& ini, const IntKey& k, int32_t v) {
    ini.WriteInteger(k.section, k.key, v);
}

void WriteBool(TFastIniFile& ini, const BoolKey& k, bool v) {
    ini.WriteBool(k.section, k.key, v);
}

void WriteText(TFastIniFile& ini, const TextKey& k, std::string_view utf8) {
    WriteText(ini, k.section, k.key, utf8);
}

std::string ReadText(const TFastIniFile& ini, std::string_view section, std::string_view key,
                     std::string_view utf8Default) {
    const TIniSection* s = ini.FindSection(section);
    const TIniParam* p = s != nullptr ? s->FindParam(key) : nullptr;
    // Only a stored value is converted; the default is already UTF-8 and is returned as it is.
    return p != nullptr ? Cp1251ToUtf8(p->Value()) : std::string(utf8Default);
}

void WriteText(TFastIniFile& ini, std::string_view section, std::string_view key, std::string_view utf8) {
    ini.WriteString(section, key, Utf8ToCp1251(utf8));
}

int32_t CorrectTimeOut(int32_t ms) {
    return std::clamp(ms, 50, 5000);
}
int32_t CorrectComPort(int32_t n) {
    return std::max(n, 1);
}
int32_t CorrectPointCount(int32_t n) {
    return std::max(n, 10);
}
int32_t CorrectFontSize(int32_t points) {
    return std::clamp(points, 8, 20);
}

LinkSettings ReadLinkSettings(const TFastIniFile& ini, bool& debugFlag) {
    LinkSettings s;
    s.tcpAddress = ReadText(ini, Keys::TcpAdr);
    const int32_t port = ReadInt(ini, Keys::TcpPort);
    // Only the low 16 bits are kept: 70000 becomes 4464, and 65536 becomes 0, which turns useTcp
    // off below.
    s.tcpPort = static_cast<uint16_t>(port & 0xFFFF);
    s.useTcp = ReadBool(ini, Keys::UseTcp) && !s.tcpAddress.empty() && s.tcpPort != 0;
    s.comPort = CorrectComPort(ReadInt(ini, Keys::ComPort));
    s.timeoutMs = CorrectTimeOut(ReadInt(ini, Keys::TimeOut));
    s.localInterface = ReadText(ini, Keys::LocalNetInterface);
    if (s.localInterface.empty())
        s.localInterface = Keys::LocalNetInterface.def;
    // The stored value wins; with no Debug key, the in-memory flag stays as it was.
    debugFlag = ReadBoolOr(ini, Keys::Debug, debugFlag);
    s.debug = debugFlag;
    return s;
}

void OpenIniFile(const std::string& fileName) {
    // The new object is built and loaded before the old one is destroyed, so an old object with
    // unsaved changes saves them after the new one has already read the file.
    IniFile = std::make_unique<TFastIniFile>(DataDir() + fileName);
}

void CloseIniFile() {
    IniFile.reset();
}

} // namespace kelvo
