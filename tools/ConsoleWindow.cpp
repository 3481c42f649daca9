/*
 * Implements the window interface on a console. Operator messages and debug lines go to the error
 * stream, the stand's answers go to the output stream as hex rows and text lines, and a one-line
 * progress bar is kept on the error stream. Message, DrawBar and EndBar share drawnPercent_, which
 * is -1 while no bar is on screen. The answer methods print only while answers_ is on, and debug
 * lines are kept instead of printed while capture_ is on.
 */
#include "ConsoleWindow.h"

#include "firmware/HexDigits.h"

#include <algorithm>

namespace kelvo {

namespace {

// Number of bar cells; 50% fills 50*30/100 = 15 cells with '#' and leaves 15 spaces.
constexpr int kBarWidth = 30;
// A carriage return followed by the ANSI erase-to-end-of-line sequence, so the bar's line is blank
// before other text is written on it.
constexpr const char* kClearLine = "\r\x1b[K";

} // namespace

// Swapping hands the kept lines to the caller without copying and leaves the store empty for the
// next capture.
std::vector<std::string> ConsoleWindow::TakeCaptured() {
    std::vector<std::string> lines;
    lines.swap(captured_);
    return lines;
}

// Panel 0 sets the link text; any other panel number sets the poll text.
void ConsoleWindow::SetStatusText(int panel, const std::string& text) {
    (panel == 0 ? linkText_ : pollText_) = text;
}

void ConsoleWindow::AddDebugLine(const std::string& text) {
    if (capture_)
        captured_.push_back(text);
    else
        Message(text);
}

// A message never lands in the middle of the progress bar: the bar's line is
// cleared, the message written, and the bar drawn again below it.
void ConsoleWindow::Message(const std::string& text) {
    // drawnPercent_ stays -1 until a bar is drawn and goes back to -1 in EndBar.
    const bool bar = drawnPercent_ >= 0;
    if (bar)
        err_ << kClearLine;
    err_ << text << "\n";
    err_.flush();
    if (bar)
        DrawBar(-1);
}

void ConsoleWindow::ShowProgress(const std::string& caption, int maximum) {
    EndBar();
    caption_ = caption;
    maximum_ = maximum;
}

bool ConsoleWindow::SetProgress(int position) {
    if (progressBar_ && !caption_.empty())
        DrawBar(position);
    // The worker learns of the operator's break here; with no flag given this is always false.
    return break_ != nullptr && break_->load();
}

// position -1 redraws the bar as it was.
void ConsoleWindow::DrawBar(int position) {
    int percent = drawnPercent_;
    if (position >= 0)
        percent =
            maximum_ > 0 ? static_cast<int>(int64_t{std::clamp(position, 0, maximum_)} * 100 / maximum_) : 0;
    // An unchanged percent writes nothing, so many small steps cost no output.
    if (position >= 0 && percent == drawnPercent_)
        return;
    const int filled = percent * kBarWidth / 100;
    err_ << "\r" << caption_ << " [" << std::string(static_cast<size_t>(filled), '#')
         << std::string(static_cast<size_t>(kBarWidth - filled), ' ') << "] " << percent << "%";
    err_.flush();
    drawnPercent_ = percent;
}

void ConsoleWindow::EndBar() {
    if (drawnPercent_ >= 0) {
        err_ << kClearLine;
        err_.flush();
    }
    drawnPercent_ = -1;
    // Clearing the caption stops SetProgress drawing until the next ShowProgress.
    caption_.clear();
}

void ConsoleWindow::ShowInfo(const std::string& text) {
    Message(text);
}

void ConsoleWindow::ShowError(const std::string& text) {
    Message(text);
}

void ConsoleWindow::ShowUpdateResult(const std::string& text) {
    Message(text.empty() ? "Обновление ПО стенда выполнено успешно..." : text);
}

// Lines of 16 bytes behind their address, as the window's debug list shows them.
void ConsoleWindow::Dump(uint32_t address, const uint8_t* bytes, size_t count) {
    // A count of 40 gives rows of 16, 16 and 8 bytes at address, address+16 and address+32.
    for (size_t i = 0; i < count; i += 16)
        out_ << HexDigits(address + static_cast<uint32_t>(i), 4) << ": "
             << HexByteRow(bytes + i, std::min<size_t>(16, count - i)) << "\n";
    out_.flush();
}

void ConsoleWindow::ShowHexDump(uint16_t address, std::span<const uint8_t, 64> data) {
    if (!answers_)
        return;
    // The 64 bytes make four rows, and each row's address is cut to 16 bits, so it wraps past
    // 0xFFFF.
    for (size_t i = 0; i < data.size(); i += 16)
        Dump(static_cast<uint16_t>(address + i), data.data() + i, 16);
}

void ConsoleWindow::ShowFlashCs(char half, uint16_t lastAddress, uint16_t checksum) {
    if (!answers_)
        return;
    out_ << "FLASH" << half << "  LastAdt=" << HexDigits(lastAddress, 4) << "  cs2=" << HexDigits(checksum, 4)
         << "\n";
    out_.flush();
}

void ConsoleWindow::ShowPage(uint16_t page, std::span<const uint8_t, 256> data) {
    if (!answers_)
        return;
    out_ << "Page: 0x" << HexDigits(page, 4) << "\n";
    // Page N starts at byte N*256, so page 0x0010 is shown from address 0x1000.
    Dump(uint32_t{page} * 256, data.data(), data.size());
}

void ConsoleWindow::ShowEepromBlock(uint16_t address, std::span<const uint8_t> data) {
    if (!answers_)
        return;
    Dump(address, data.data(), data.size());
}

void ConsoleWindow::EditConfig(std::span<const uint8_t, 64> config) {
    if (!answers_)
        return;
    // Only the first 32 of the 64 configuration bytes are shown, under address 128.
    Dump(128, config.data(), 32);
}

void ConsoleWindow::ShowImageCs(char code, uint16_t checksum) {
    if (!answers_)
        return;
    out_ << code << " 0x" << HexDigits(checksum, 4) << "\n";
    out_.flush();
}

void ConsoleWindow::ShowImei(const std::string& imei) {
    if (!answers_)
        return;
    out_ << imei << "\n";
    out_.flush();
}

void ConsoleWindow::ShowUartText(const UartRecord& record) {
    if (!answers_)
        return;
    // Byte 1 of the record gives the text length, at most 8 characters are taken, and the text
    // starts at byte 2.
    const size_t count = std::min<size_t>(record[1], 8);
    out_ << std::string(reinterpret_cast<const char*>(record.data()) + 2, count);
    out_.flush();
}

void ConsoleWindow::ShowWriteDone() {
    Message("Выполнена команда записи");
}

} // namespace kelvo
