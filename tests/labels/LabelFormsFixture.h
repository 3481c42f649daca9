#pragma once
// A temporary data folder with its own settings file and an empty print list,
// as the program has them while the label windows run.
#include "labels/LABEL_REPORT_LIST.h"
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/Fr3Writer.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace kelvo::test {

class LabelFormsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetDataDir(dir_.Path());
        IniFile = std::make_unique<TFastIniFile>(dir_.File("Kelvo.ini"));
        LabelReports.Clear();
        // A modal window the test meant to answer but missed would wait for
        // ever: after a minute, close it and fail the test instead.
        QObject::connect(&modalSafety_, &QTimer::timeout, &modalSafety_, [this] {
            modalSafety_.setInterval(100);
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr)
                return;
            ADD_FAILURE() << "a modal window was still open after the safety time-out; closed it";
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        modalSafety_.start(std::chrono::seconds(60));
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

    // Runs act once on the first visible modal window of type W, however late
    // it shows. The watch ends with the test.
    template <class W>
    void WhenModalShown(std::function<void(W*)> act) {
        auto* timer = new QTimer(&watches_);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
            auto* modal = qobject_cast<W*>(QApplication::activeModalWidget());
            if (modal == nullptr || !modal->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            act(modal);
        });
        timer->start(5);
    }

    TempDir dir_;
    QObject watches_;
    QTimer modalSafety_;
};

} // namespace kelvo::test
