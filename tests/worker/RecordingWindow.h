/*
 * Turns each window call into one text line in `events`, prefixed by a word naming the call
 * ("status0 ", "debug ", "stand "…), so a test checks the worker's output by comparing whole lines
 * or their order. Stand records are also kept whole in `statuses` and handed to `onStatus`.
 * `Count` and `With` are the queries over `events`; `SetProgress` answers with `breakRequest`.
 */
#pragma once
// A window for the worker tests that writes down every call it gets, in
// order, as one short line each. It runs on the test thread (the thread that
// drains the window calls), so the test reads it without locks.
#include "worker/IObdWindow.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kelvo::test {

// Writes bytes as uppercase two-digit hex separated by single spaces, with no leading space:
// {0x0A, 0xFF} gives "0A FF"; n == 0 gives "". buf holds the longest piece, " FF", plus its
// terminator.
inline std::string Hex(const uint8_t* bytes, size_t n) {
    std::string text;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        text += buf;
    }
    return text;
}

class RecordingWindow : public IObdWindow {
public:
    std::vector<std::string> events;
    std::vector<StatusRecord> statuses;
    // Called after the stand line is appended, on the thread serving the calls, so a hook can
    // react to a poll while the worker is still running.
    std::function<void(const StatusRecord&)> onStatus;
    // Returned by every SetProgress call; a test sets it before serving calls to choose the
    // worker's answer.
    bool breakRequest = false;

    // Events starting with prefix, with the prefix removed.
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> result;
        for (const auto& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0)
                result.push_back(e.substr(prefix.size()));
        return result;
    }
    // Counts whole-line matches only; an event that merely starts with `event` is not counted.
    size_t Count(const std::string& event) const {
        size_t n = 0;
        for (const auto& e : events)
            n += e == event;
        return n;
    }

    void SetStatusText(int panel, const std::string& text) override {
        events.push_back("status" + std::to_string(panel) + " " + text);
    }
    void AddDebugLine(const std::string& text) override { events.push_back("debug " + text); }
    void SetLed(int picture) override { events.push_back("led " + std::to_string(picture)); }
    void ShowStandStatus(const StatusRecord& status) override {
        statuses.push_back(status);
        // Writes every byte of the record, so a test can compare this line against Hex of a known
        // record.
        events.push_back("stand " + Hex(status.data(), status.size()));
        if (onStatus)
            onStatus(status);
    }
    void ShowProgress(const std::string& caption, int maximum) override {
        events.push_back("progress " + caption + " " + std::to_string(maximum));
    }
    bool SetProgress(int position) override {
        events.push_back("position " + std::to_string(position));
        return breakRequest;
    }
    void ShowInfo(const std::string& text) override { events.push_back("info " + text); }
    void ShowError(const std::string& text) override { events.push_back("error " + text); }
    void ShowUpdateResult(const std::string& text) override { events.push_back("update " + text); }
    void AddMessage(const std::string& text) override { events.push_back("message " + text); }
    void ShowHexDump(uint16_t address, std::span<const uint8_t, 64> data) override {
        events.push_back("hexdump " + std::to_string(address) + " " + Hex(data.data(), data.size()));
    }
    void ShowFlashCs(char half, uint16_t lastAddress, uint16_t checksum) override {
        events.push_back(std::string("flashcs ") + half + " " + std::to_string(lastAddress) + " " +
                         std::to_string(checksum));
    }
    void ShowPage(uint16_t page, std::span<const uint8_t, 256> data) override {
        events.push_back("page " + std::to_string(page) + " " + Hex(data.data(), data.size()));
    }
    void ShowEepromBlock(uint16_t address, std::span<const uint8_t> data) override {
        events.push_back("eeprom " + std::to_string(address) + " " + Hex(data.data(), data.size()));
    }
    void EditConfig(std::span<const uint8_t, 64> config) override {
        events.push_back("config " + Hex(config.data(), config.size()));
    }
    void ShowImageCs(char code, uint16_t checksum) override {
        events.push_back(std::string("imagecs ") + code + " " + std::to_string(checksum));
    }
    void ShowImei(const std::string& imei) override { events.push_back("imei " + imei); }
    void ShowUartText(const UartRecord& record) override {
        events.push_back("uart " + Hex(record.data(), record.size()));
    }
    void ShowWriteDone() override { events.push_back("writedone"); }
};

} // namespace kelvo::test
