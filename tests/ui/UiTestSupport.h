#pragma once
// What the window tests share: one application on the offscreen platform,
// event pumping until a condition holds, answering modal dialogs, and the
// logs and settings as the program left them on disk.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace kelvo::test {

// Creates the application once (offscreen unless a platform is set).
void EnsureApplication();

// Processes events until the condition holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs `act` on the first modal dialog that opens from now on (checked on
// every timer tick); the dialog is passed as it is shown. Should the dialog
// still be the open modal one 30 s later, it is closed and the test fails.
void WhenModal(std::function<void(QWidget*)> act);

// The environment for running the program itself in a test: this one, on the
// offscreen platform, without leak checks at its exit (a sanitizer build's
// font caches would count as leaks; its exit status is what tests read).
std::vector<std::string> ProgramEnvironment();

// The texts of a log file (Windows-1251 on disk), without their stamps.
std::vector<std::string> LogTexts(const std::string& path);

} // namespace kelvo::test
