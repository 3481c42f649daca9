/*
 * Prepares the demo's printing. It loads the print list from the data folder and adds a new
 * template and entry for the demo file printer only when the list has none on it. It saves the
 * list, then sets AutoPrint in the settings file.
 */
#include "ui/DemoLabels.h"

#include "labels/LABEL_REPORT_LIST.h"
#include "labels/LabelTemplates.h"
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/Fr3Writer.h"
#include "labels/engine/LabelPrinting.h"
#include "settings/Settings.h"

namespace kelvo {
namespace {

bool HasEntryOn(const LABEL_REPORT_LIST& list, const std::string& printer) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.At(i)->printer == printer)
            return true;
    return false;
}

bool AddDemoTemplate(LABEL_REPORT_LIST& list, const std::string& dataDir, const std::string& printer,
                     std::string* error) {
    const std::string file = NewTemplatePath(dataDir);
    // The template file is written before the list names it, and nothing is added to the list when
    // writing fails.
    if (!WriteFr3File(file, DefaultLabelLayout(), error))
        return false;
    list.SetEntry(file, printer);
    if (list.SaveTo(dataDir + kReportsFileName))
        return true;
    *error = "the print list " + dataDir + kReportsFileName + " cannot be written";
    return false;
}

bool TurnOnAutoPrint(const std::string& iniPath, std::string* error) {
    // The file is loaded whole, so its other settings are written back unchanged. Save also fails
    // when the file exists but could not be read.
    TFastIniFile ini(iniPath);
    WriteBool(ini, Keys::AutoPrint, true);
    if (ini.Save())
        return true;
    *error = "the settings file " + iniPath + " cannot be written";
    return false;
}

} // namespace

std::string DemoLabelPrinter(const std::string& labelsFolder) {
    return kFilePrinterPrefix + labelsFolder;
}

bool PrepareDemoLabels(const std::string& dataDir, const std::string& labelsFolder,
                       const std::string& iniPath, std::string* error) {
    const std::string printer = DemoLabelPrinter(labelsFolder);
    LABEL_REPORT_LIST list;
    list.LoadFrom(dataDir + kReportsFileName);
    if (!HasEntryOn(list, printer) && !AddDemoTemplate(list, dataDir, printer, error))
        return false;
    return TurnOnAutoPrint(iniPath, error);
}

} // namespace kelvo
