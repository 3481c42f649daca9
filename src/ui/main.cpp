// kelvo: the operator program of the OBD board test stand.
#include "settings/DataFolder.h"
#include "ui/DemoLabels.h"
#include "ui/DemoStand.h"
#include "ui/ProgramStart.h"
#include "ui/SignalCloser.h"
#include "ui/dialogs/TFormAbout.h"
#include "ui/main/Pictures.h"
#include "ui/main/TFormObdTest.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// The demo's own temporary folder, and where its labels go: a folder that
// outlives the run, so the banner's promise holds after exit.
struct DemoFolders {
    std::string temporary;
    std::string labels;
};

int Run(const kelvo::ProgramOptions& options) {
    using namespace kelvo;
    DemoFolders folders;
    DemoStand demo;
    std::string dataDir = options.dataDir;
    if (options.demo) {
        std::string error;
        if (!demo.Start(&error)) {
            std::fprintf(stderr, "kelvo: the demo stand did not start: %s\n", error.c_str());
            return 1;
        }
        if (dataDir.empty()) {
            folders.temporary = MakeDemoFolder();
            folders.labels = DemoLabelsFolder();
            dataDir = folders.temporary;
        }
    }
    std::string folderError;
    if (!SetUpDataFolder(dataDir, &folderError)) {
        std::fprintf(stderr, "kelvo: %s\n", folderError.c_str());
        QMessageBox::critical(nullptr, "Ошибка", QString::fromStdString(folderError));
        return 1;
    }
    if (options.demo) {
        if (folders.labels.empty())
            folders.labels = DataDir() + "labels";
        const std::string iniPath = DataDir() + InstanceFileName("Kelvo", ".ini", InstanceNumber());
        demo.WriteLinkSettings(iniPath);
        std::string error;
        // Without labels the demo still shows the stand, so it goes on.
        if (!PrepareDemoLabels(DataDir(), folders.labels, iniPath, &error))
            std::fprintf(stderr, "kelvo: no demo labels: %s\n", error.c_str());
        std::printf("Demo stand on 127.0.0.1:%u, data folder %s%s, labels in %s\n", demo.Port(),
                    DataDir().c_str(), folders.temporary.empty() ? "" : " (removed on exit)",
                    folders.labels.c_str());
        std::fflush(stdout);
    }
    int rc = 0;
    {
        TFormObdTest window;
        if (options.demo)
            window.ShowBanner(demo.BannerText() + "; этикетки: " + folders.labels);
        SignalCloser closer([&window](int) { window.RequestClose(); });
        window.show();
        // The demo shows the shift report filling up as the stand cycles.
        if (options.demo)
            window.mShiftReportClick();
        rc = QApplication::exec();
    }
    ReleaseInstanceLock();
    if (!folders.temporary.empty())
        RemoveDemoFolder(folders.temporary);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    // --help and --version answer without a display.
    const kelvo::ProgramOptions options = kelvo::ParseProgramOptions(Arguments(argc, argv));
    if (!options.error.empty()) {
        std::fprintf(stderr, "kelvo: %s\n%s", options.error.c_str(), kelvo::ProgramUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::printf("%s", kelvo::ProgramUsage().c_str());
        return 0;
    }
    if (options.version) {
        std::printf("kelvo %s\n", kelvo::TFormAbout::ProgramVersion().c_str());
        return 0;
    }
    // A data folder that was asked for and cannot be used ends the start,
    // said on stderr even where no display could show the box.
    if (!options.demo || !options.dataDir.empty()) {
        std::string folderError;
        if (!kelvo::ChooseDataFolder(options.dataDir, &folderError)) {
            std::fprintf(stderr, "kelvo: %s\n", folderError.c_str());
            if (kelvo::HasDisplay()) {
                QApplication app(argc, argv);
                QMessageBox::critical(nullptr, kelvo::kProgramTitle, QString::fromStdString(folderError));
            }
            return 1;
        }
    }
    QApplication app(argc, argv);
    kelvo::SetUpApplication(kelvo::TFormAbout::ProgramVersion());
    // Ties the windows to the menu entry kelvo.desktop and its icon.
    QGuiApplication::setDesktopFileName("kelvo");
    QApplication::setWindowIcon(kelvo::ProgramIcon());
    try {
        return Run(options);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, kelvo::kProgramTitle, QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, kelvo::kProgramTitle, "Непредвиденная ошибка");
    }
    return 1;
}
