#pragma once
// The window interface on a console: messages and debug lines to the error
// stream, answers of the stand to the output stream, a progress bar when the
// error stream is a terminal. Runs on the thread that drains the worker's
// window calls, like a real window.
#include "worker/IObdWindow.h"

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvo {

class ConsoleWindow : public IObdWindow {
public:
    ConsoleWindow(std::ostream& out, std::ostream& err, bool progressBar)
        : out_(out), err_(err), progressBar_(progressBar) {}

    // The operator's break (Ctrl+C); SetProgress hands it to the worker.
    void SetBreakFlag(const std::atomic<bool>* flag) { break_ = flag; }
    // Answers of the stand reach the output stream only while this is on, so
    // that the reads inside a compare print nothing.
    void PrintAnswers(bool on) { answers_ = on; }
    // While capturing, debug lines are kept instead of printed.
    void Capture(bool on) { capture_ = on; }
    std::vector<std::string> TakeCaptured();

    const std::string& LinkText() const { return linkText_; }
    const std::string& PollText() const { return pollText_; }
    const std::optional<StatusRecord>& LastStatus() const { return lastStatus_; }

    void SetStatusText(int panel, const std::string& text) override;
    void AddDebugLine(const std::string& text) override;
    void SetLed(int) override {}
    void ShowStandStatus(const StatusRecord& status) override { lastStatus_ = status; }
    void ShowProgress(const std::string& caption, int maximum) override;
    bool SetProgress(int position) override;
    void ShowInfo(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void ShowUpdateResult(const std::string& text) override;
    void ShowHexDump(uint16_t address, std::span<const uint8_t, 64> data) override;
    void ShowFlashCs(char half, uint16_t lastAddress, uint16_t checksum) override;
    void ShowPage(uint16_t page, std::span<const uint8_t, 256> data) override;
    void ShowEepromBlock(uint16_t address, std::span<const uint8_t> data) override;
    void EditConfig(std::span<const uint8_t, 64> config) override;
    void ShowImageCs(char code, uint16_t checksum) override;
    void ShowImei(const std::string& imei) override;
    void ShowUartText(const UartRecord& record) override;
    void ShowWriteDone() override;

private:
    void Message(const std::string& text);
    void EndBar();
    void DrawBar(int position);
    void Dump(uint32_t address, const uint8_t* bytes, size_t count);

    std::ostream& out_;
    std::ostream& err_;
    bool progressBar_;
    const std::atomic<bool>* break_ = nullptr;
    bool answers_ = false;
    bool capture_ = false;
    std::vector<std::string> captured_;
    std::string linkText_;
    std::string pollText_;
    std::optional<StatusRecord> lastStatus_;
    std::string caption_;
    int maximum_ = 0;
    int drawnPercent_ = -1;
};

} // namespace kelvo
