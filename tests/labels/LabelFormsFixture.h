#pragma once
// A temporary data folder with its own settings file and an empty print list,
// as the program has them while the label windows run.
#include "labels/LABEL_REPORT_LIST.h"
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/Fr3Writer.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kelvo::test {

class LabelFormsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetDataDir(dir_.Path());
        IniFile = std::make_unique<TFastIniFile>(dir_.File("Kelvo.ini"));
        LabelReports.Clear();
    }
    void TearDown() override {
        LabelReports.Clear();
        IniFile.reset();
    }
    // Writes the default layout with the given printer as name.fr3; its path.
    std::string Template(const std::string& name, const std::string& printer = "По умолчанию") {
        LabelLayout l = DefaultLabelLayout();
        l.printer = printer;
        const std::string path = dir_.File(name + ".fr3");
        std::string error;
        EXPECT_TRUE(WriteFr3File(path, l, &error)) << error;
        return path;
    }

    TempDir dir_;
};

} // namespace kelvo::test
