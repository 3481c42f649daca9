/*
 * Handles start-up before the window opens: parses the command line, picks and prepares the data
 * folder, and makes and removes the demo's temporary folder. SetUpDataFolder must run before
 * anything that uses DataDir, since it sets that folder and the instance number. Each failure
 * returns Russian text for the operator.
 */
#include "ui/ProgramStart.h"

#include "settings/DataFolder.h"
#include "settings/SystemErrorText.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>
#include <filesystem>

namespace kelvo {

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
    ProgramOptions o;
    // Index 0, the program name, is skipped. The first bad option stops parsing with o.error set,
    // and later arguments are left unread.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--demo") {
            o.demo = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--data-dir") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                o.error = "--data-dir needs a folder";
                return o;
            }
            o.dataDir = args[++i];
        } else if (a.rfind("--data-dir=", 0) == 0 && a.size() > 11) {
            o.dataDir = a.substr(11);
        } else {
            o.error = "unknown option: " + a;
            return o;
        }
    }
    return o;
}

std::string ProgramUsage() {
    return "Usage: kelvo [--data-dir DIR] [--demo]\n"
           "  --data-dir DIR  keep the settings, logs and label templates in DIR\n"
           "  --demo          run against a built-in simulated stand, in a temporary data\n"
           "                  folder removed on exit unless --data-dir is given; the label\n"
           "                  of every passed board is printed as a PDF file that stays,\n"
           "                  into ~/.local/share/Kelvo/demo-labels (DIR/labels with\n"
           "                  --data-dir); the shift report fills up as the stand cycles\n"
           "  --version       print the version and exit\n";
}

namespace {

std::string DataDirFailureText(const DataDirFailure& failure) {
    std::string where;
    switch (failure.source) {
    case DataDirSource::CommandLine:
        where = "Папку данных " + failure.dir + ", заданную параметром --data-dir,";
        break;
    case DataDirSource::Environment:
        where = "Папку данных " + failure.dir + ", заданную переменной KELVO_DATA_DIR,";
        break;
    case DataDirSource::System:
        where = "Папку данных " + failure.dir + ", созданную при установке программы,";
        break;
    }
    return where + " нельзя использовать: " + SystemErrorText(failure.error) +
           ".\nВ другой папке номера комплектов начались бы заново, поэтому программа не запущена. "
           "Исправьте права доступа к папке или укажите другую папку и запустите программу снова.";
}

// An empty variable counts as unset.
bool HasEnv(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

} // namespace

// QT_QPA_PLATFORM counts because it can name a platform needing neither X11 nor Wayland, such as
// offscreen.
bool HasDisplay() {
    return HasEnv("DISPLAY") || HasEnv("WAYLAND_DISPLAY") || HasEnv("QT_QPA_PLATFORM");
}

bool ChooseDataFolder(const std::string& commandLineDir, std::string* error) {
    DataDirOptions options;
    options.commandLineDir = commandLineDir;
    options.programDir = ProgramDir();
    DataDirFailure failure;
    const std::string dir = ResolveDataDir("Kelvo", options, &failure);
    // An empty result from ResolveDataDir means no usable folder; failure then gives the source,
    // folder and error to report.
    if (dir.empty()) {
        if (error != nullptr)
            *error = DataDirFailureText(failure);
        return false;
    }
    SetDataDir(dir);
    return true;
}

bool SetUpDataFolder(const std::string& commandLineDir, std::string* error) {
    if (!ChooseDataFolder(commandLineDir, error))
        return false;
    ShareNewFilesWithFolderGroup(DataDir());
    InstanceLockFailure failure;
    // A negative instance number means the lock file could not be opened. The data folder stays
    // set even then.
    const int n = FindInstanceNumber(DataDir(), &failure);
    if (n < 0) {
        if (error != nullptr)
            *error = "Не удалось открыть файл блокировки " + failure.path + ": " +
                     SystemErrorText(failure.error) +
                     ".\nБез него нельзя узнать, работает ли уже другая копия программы с теми же "
                     "настройками и журналами, поэтому программа не запущена. Исправьте права "
                     "доступа к файлу и запустите программу снова.";
        return false;
    }
    SetInstanceNumber(n);
    return true;
}

void SetUpApplication(const std::string& version) {
    QCoreApplication::setApplicationName("Kelvo");
    QCoreApplication::setApplicationVersion(QString::fromStdString(version));
}

std::string MakeDemoFolder() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // temp_directory_path honours TMPDIR; when it fails, /tmp is used.
    if (ec)
        base = "/tmp";
    std::string pattern = (base / "kelvo-demo-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place and creates the folder with mode 0700; pattern.data() is
    // writable since C++17. An empty string means failure.
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

std::string DemoLabelsFolder() {
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a writable user data location the demo gets no labels folder, only the empty string.
    if (userData.isEmpty())
        return {};
    return userData.toStdString() + "/Kelvo/demo-labels";
}

// Deletes everything in the folder except a non-empty labels subfolder, which keeps the printed
// PDFs. When that subfolder stays, the final remove fails and the folder remains with it.
void RemoveDemoFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code overloads keep failures silent; a failed iteration just ends the loop.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const bool labels = entry.path().filename() == "labels" && entry.is_directory(ec);
        if (!labels || fs::is_empty(entry.path(), ec))
            fs::remove_all(entry.path(), ec);
    }
    fs::remove(folder, ec); // only when empty
}

} // namespace kelvo
