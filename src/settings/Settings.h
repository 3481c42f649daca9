#pragma once
// Every section and key of the settings file, with its type and default, and
// the program-wide settings object. Text values are Windows-1251 on disk and
// UTF-8 here: read and write them only through ReadText/WriteText.
#include "settings/TFastIniFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvo {

struct IntKey {
    const char* section;
    const char* key;
    int32_t def;
};
struct BoolKey {
    const char* section;
    const char* key;
    bool def;
};
struct TextKey {
    const char* section;
    const char* key;
    const char* def; // UTF-8
};

namespace Sections {
inline constexpr const char* Setup = "SETUP";
inline constexpr const char* Skin = "Skin";
inline constexpr const char* CfgByte = "CfgByte";
inline constexpr const char* Records = "RECORDS";
// Windows that keep their position in a section of their own name.
inline constexpr const char* FormObdTest = "FormObdTest";
inline constexpr const char* FormSetup = "FormSetup";
inline constexpr const char* FormBarcode = "FormBarcode";
inline constexpr const char* MessageForm = "MessageForm";
inline constexpr const char* FOkDialog = "FOkDialog";
inline constexpr const char* FormP33Cfg = "FormP33Cfg";
} // namespace Sections

namespace Keys {
// Link
inline constexpr IntKey ComPort{"SETUP", "ComPort", 1};
inline constexpr TextKey TcpAdr{"SETUP", "TcpAdr", "192.168.0.100"};
inline constexpr IntKey TcpPort{"SETUP", "TcpPort", 4001};
inline constexpr BoolKey UseTcp{"SETUP", "UseTcp", false};
// The default is the in-memory debug flag; pass it with ReadBoolOr.
inline constexpr BoolKey Debug{"SETUP", "Debug", false};
inline constexpr IntKey TimeOut{"SETUP", "TimeOut", 200};
inline constexpr TextKey LocalNetInterface{"SETUP", "LocalNetInterface", "0.0.0.0"};
// Program
inline constexpr TextKey Password{"SETUP", "Password", ""};
inline constexpr IntKey PointCount{"SETUP", "PointCount", 200};
inline constexpr BoolKey Log{"SETUP", "Log", false};
// Counters
inline constexpr IntKey TestCount{"SETUP", "TestCount", 0};
inline constexpr IntKey TestOkCount{"SETUP", "TestOkCount", 0};
inline constexpr IntKey TestProgCount{"SETUP", "TestProgCount", 0};
inline constexpr IntKey MainProgCount{"SETUP", "MainProgCount", 0};
// Main window panels; the defaults are the window's design sizes.
inline constexpr BoolKey PanelDbg{"SETUP", "PanelDbg", false};
inline constexpr IntKey PanelDbgWidth{"SETUP", "PanelDbgWidth", 300};
inline constexpr BoolKey PanelGraph{"SETUP", "PanelGraph", false};
inline constexpr IntKey PanelGraphHeight{"SETUP", "PanelGraphHeight", 164};
inline constexpr IntKey FontSize{"SETUP", "FontSize", 10};
// Remembered firmware files
inline constexpr TextKey UpdatePO{"SETUP", "UpdatePO", ""};
inline constexpr TextKey TestPO{"SETUP", "TestPO", ""};
inline constexpr TextKey MainPO{"SETUP", "MainPO", ""};
inline constexpr TextKey AuxPO{"SETUP", "AuxPO", ""};
// Board identity and labels
inline constexpr IntKey NComp{"SETUP", "NComp", 1};
inline constexpr TextKey IMEI{"SETUP", "IMEI", "000000000000000"};
inline constexpr BoolKey AutoPrint{"SETUP", "AutoPrint", false};
inline constexpr TextKey Printer{"SETUP", "Printer", ""};
// Every label's barcodes are read back before it is printed.
inline constexpr BoolKey VerifyLabels{"SETUP", "VerifyLabels", true};
// Resolution of the labels the "pdf:FOLDER" file printer writes (72 to 2400).
inline constexpr IntKey PdfDpi{"SETUP", "PdfDpi", 203};
// Service panel
inline constexpr IntKey Chan{"SETUP", "Chan", 14};
// Skin
inline constexpr TextKey SkinDir{"Skin", "SkinDir", "Skins"};
inline constexpr TextKey SkinName{"Skin", "SkinName", "Ubuntu (внутренний)"};
// Configuration byte dialog
inline constexpr IntKey CfgAdr{"CfgByte", "Adr", 4};
inline constexpr IntKey CfgVal{"CfgByte", "Val", 207};
// Kit records: the factory database (a libpq connection string, empty for
// none) and the local times at which shifts begin.
inline constexpr TextKey RecordsUrl{"RECORDS", "Url", ""};
inline constexpr TextKey RecordsShifts{"RECORDS", "Shifts", "08:00,20:00"};
} // namespace Keys

// Typed access to an INI file by the keys above.
int32_t ReadInt(const TFastIniFile& ini, const IntKey& k);
bool ReadBool(const TFastIniFile& ini, const BoolKey& k);
bool ReadBoolOr(const TFastIniFile& ini, const BoolKey& k, bool def);
std::string ReadText(const TFastIniFile& ini, const TextKey& k);
void WriteInt(TFastIniFile& ini, const IntKey& k, int32_t v);
void WriteBool(TFastIniFile& ini, const BoolKey& k, bool v);
void WriteText(TFastIniFile& ini, const TextKey& k, std::string_view utf8);

// Text values in any section (window sections, print list), converted.
std::string ReadText(const TFastIniFile& ini, std::string_view section, std::string_view key,
                     std::string_view utf8Default);
void WriteText(TFastIniFile& ini, std::string_view section, std::string_view key, std::string_view utf8);

// The corrections applied where the values are used.
int32_t CorrectTimeOut(int32_t ms);      // 50..5000
int32_t CorrectComPort(int32_t n);       // at least 1
int32_t CorrectPointCount(int32_t n);    // at least 10
int32_t CorrectFontSize(int32_t points); // 8..20

// The link settings as the worker receives them at creation.
struct LinkSettings {
    bool useTcp = false; // already combined with a non-empty address and a non-zero port
    std::string tcpAddress;
    uint16_t tcpPort = 4001;
    int32_t comPort = 1;
    int32_t timeoutMs = 200;
    std::string localInterface = "0.0.0.0";
    bool debug = false;
};
// Reads and corrects the link settings; debugFlag is the in-memory debug flag
// (the default of "Debug"), updated to the stored value.
LinkSettings ReadLinkSettings(const TFastIniFile& ini, bool& debugFlag);

// The program-wide settings object, used on the window thread only.
extern std::unique_ptr<TFastIniFile> IniFile;
// Opens DataDir() + fileName as IniFile (loading it).
void OpenIniFile(const std::string& fileName);
// Destroys IniFile, saving it when it holds unsaved changes.
void CloseIniFile();

} // namespace kelvo
