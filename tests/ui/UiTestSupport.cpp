/*
 * Helpers for the window tests: one QApplication kept until the process ends, an event pump that
 * waits on a condition, a polling timer that answers the next visible modal dialog, an environment
 * for starting the program as a child, and a log reader. EnsureApplication must run before any
 * widget exists. PumpUntil and WhenModal only make progress while events are processed, either in
 * PumpUntil or in a dialog's own exec() loop.
 */
#include "ui/UiTestSupport.h"

#include "settings/Cp1251.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <fstream>
#include <memory>
#include <sstream>

extern char** environ;

// The application lives until the process ends; what the system's font
// library keeps for it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this string at exit and ignores leaks whose stack passes through a
    // library matching the pattern.
    return "leak:libfontconfig.so\n";
}

namespace kelvo::test {

void EnsureApplication() {
    if (QApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "kelvo_ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition is checked once more at the deadline, so one that became true during the
        // last pump still counts as success.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::sendPostedEvents();
    }
    return true;
}

void WhenModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    auto pending = std::make_shared<std::function<void(QWidget*)>>(std::move(act));
    QObject::connect(timer, &QTimer::timeout, [timer, pending] {
        QWidget* modal = QApplication::activeModalWidget();
        // A modal widget that exists but is not yet shown is skipped until a later 5 ms tick.
        if (modal == nullptr || !modal->isVisible())
            return;
        // Stopping first makes act run only once, even if it spins its own event loop. deleteLater
        // frees the timer only after this slot has returned.
        timer->stop();
        timer->deleteLater();
        (*pending)(modal);
        // A dialog that the answer should have closed but did not would hang
        // the test in its exec(): close it after a generous while and fail.
        QTimer::singleShot(std::chrono::seconds(30), [answered = QPointer<QWidget>(modal)] {
            if (answered.isNull() || QApplication::activeModalWidget() != answered.data())
                return;
            ADD_FAILURE() << "the answered modal dialog '" << answered->windowTitle().toStdString()
                          << "' was still open after 30 s; closed it";
            if (auto* dialog = qobject_cast<QDialog*>(answered.data()))
                dialog->reject();
            else
                answered->close();
        });
    });
    timer->start(5);
}

std::vector<std::string> ProgramEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("ASAN_OPTIONS=", 0) != 0)
            env.push_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return env;
}

std::vector<std::string> LogTexts(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::vector<std::string> texts;
    std::istringstream lines(Cp1251ToUtf8(bytes.str()));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The text starts after the first colon followed by two spaces; a line without that
        // sequence is kept whole.
        const size_t stamp = line.find(":  ");
        texts.push_back(stamp == std::string::npos ? line : line.substr(stamp + 3));
    }
    return texts;
}

} // namespace kelvo::test
