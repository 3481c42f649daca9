#pragma once
// A template as the Windows stations wrote them: Windows-1251 attribute
// strings beside UTF-8 memo texts, the variables in the root's PropData, a
// script, a dataset, objects inside bands (a title, a data band and a page
// footer), a bitmap picture, a picture in a format nobody decodes (a Windows
// metafile) and an object kind this program does not know (a check box).
#include <string>

namespace kelvo::test {

// Names of the objects in the template.
inline constexpr const char* kOlderBarcode = "BarCode1";
inline constexpr const char* kOlderMemo = "ДатаНК";
inline constexpr const char* kOlderLogo = "Логотип";
inline constexpr const char* kOlderMetafile = "Схема";
inline constexpr const char* kOlderFooterMemo = "Подвал";
// What the reader skips, as it stands in the file.
inline constexpr const char* kOlderCheckBox =
    "<TfrxCheckBoxView Name=\"CheckBox1\" Left=\"240\" Top=\"1\" Width=\"15\" Height=\"15\" "
    "ShowHint=\"False\" Checked=\"True\" CheckStyle=\"csCross\"/>";
inline constexpr const char* kOlderScript = "ScriptText.Text=\"begin&#13;&#10;  Kits.First;&#13;&#10;end.\"";
inline constexpr const char* kOlderDataset =
    "<TfrxUserDataSet Name=\"Kits\" UserName=\"Kits\" Fields.Text=\"IMEI\"/>";

// The template's text, bytes as such a station wrote them.
std::string OlderTemplateText();

} // namespace kelvo::test
