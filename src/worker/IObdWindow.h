#pragma once
// What the worker may ask of the main window. Every operation runs on the
// window thread while the worker waits (see WindowCalls), so an
// implementation touches its widgets freely and needs no locks.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kelvo {

// The 15-byte reply of the status poll, or 15 zero bytes after a failed one.
using StatusRecord = std::array<uint8_t, 15>;
// The 11-byte reply of the board text fetch: code, count, 8 characters, CS.
using UartRecord = std::array<uint8_t, 11>;

class IObdWindow {
public:
    virtual ~IObdWindow() = default;

    // Link state (panel 0) and poll result (panel 1) in the status bar.
    virtual void SetStatusText(int panel, const std::string& text) = 0;
    virtual void AddDebugLine(const std::string& text) = 0;
    virtual void SetLed(int picture) = 0;
    virtual void ShowStandStatus(const StatusRecord& status) = 0;

    // Progress of a long task: an empty caption hides the panel.
    virtual void ShowProgress(const std::string& caption, int maximum) = 0;
    // Returns the operator's break request.
    virtual bool SetProgress(int position) = 0;
    virtual void ShowInfo(const std::string& text) = 0;
    virtual void ShowError(const std::string& text) = 0;
    // Empty text: the update succeeded; otherwise the error.
    virtual void ShowUpdateResult(const std::string& text) = 0;
    // One line for the operator's message list: the worker's own notices,
    // such as why the serial port cannot be opened. A window without a
    // message list may leave it out.
    virtual void AddMessage(const std::string& text) { (void)text; }

    // Answers of the service and firmware commands.
    virtual void ShowHexDump(uint16_t address, std::span<const uint8_t, 64> data) = 0;
    virtual void ShowFlashCs(char half, uint16_t lastAddress, uint16_t checksum) = 0;
    virtual void ShowPage(uint16_t page, std::span<const uint8_t, 256> data) = 0;
    virtual void ShowEepromBlock(uint16_t address, std::span<const uint8_t> data) = 0;
    virtual void EditConfig(std::span<const uint8_t, 64> config) = 0;
    virtual void ShowImageCs(char code, uint16_t checksum) = 0;
    virtual void ShowImei(const std::string& imei) = 0;
    virtual void ShowUartText(const UartRecord& record) = 0;
    virtual void ShowWriteDone() = 0;
};

} // namespace kelvo
