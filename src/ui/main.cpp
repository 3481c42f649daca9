// kelvo: the operator program of the OBD board test stand.
#include "settings/DataFolder.h"
#include "ui/DemoLabels.h"
#include "ui/DemoStand.h"
#include "ui/ProgramStart.h"
#include "ui/SignalCloser.h"
#include "ui/TFormAbout.h"
#include "ui/TFormObdTest.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <filesystem>

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

int Run(const kelvo::ProgramOptions& options) {
    using namespace kelvo;
    std::string demoFolder;
    DemoStand demo;
    std::string dataDir = options.dataDir;
    if (options.demo) {
        std::string error;
        if (!demo.Start(&error)) {
            std::fprintf(stderr, "kelvo: the demo stand did not start: %s\n", error.c_str());
            return 1;
        }
        if (dataDir.empty()) {
            demoFolder = MakeDemoFolder();
            dataDir = demoFolder;
        }
    }
    SetUpDataFolder(dataDir);
    if (options.demo) {
        const std::string iniPath = DataDir() + InstanceFileName("Kelvo", ".ini", InstanceNumber());
        demo.WriteLinkSettings(iniPath);
        std::string error;
        // Without labels the demo still shows the stand, so it goes on.
        if (!PrepareDemoLabels(DataDir(), iniPath, &error))
            std::fprintf(stderr, "kelvo: no demo labels: %s\n", error.c_str());
        std::printf("Demo stand on 127.0.0.1:%u, data folder %s, labels in %slabels\n", demo.Port(),
                    DataDir().c_str(), DataDir().c_str());
        std::fflush(stdout);
    }
    int rc = 0;
    {
        TFormObdTest window;
        if (options.demo)
            window.ShowBanner(demo.BannerText());
        SignalCloser closer([&window](int) { window.RequestClose(); });
        window.show();
        rc = QApplication::exec();
    }
    ReleaseInstanceLock();
    if (!demoFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(demoFolder, ec);
    }
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelvo");
    QApplication::setApplicationDisplayName("Тестирование плат OBD");
    QApplication::setApplicationVersion(QString::fromStdString(kelvo::TFormAbout::ProgramVersion()));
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
    try {
        return Run(options);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Kelvo", QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, "Kelvo", "Непредвиденная ошибка");
    }
    return 1;
}
