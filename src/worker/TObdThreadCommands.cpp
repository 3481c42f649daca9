// The stand's small control and measurement commands, run by the worker.
#include "link/Packet.h"
#include "worker/TObdThread.h"
#include "worker/VoltText.h"

#include <cstdio>
#include <cstring>

namespace kelvo {

namespace {

// Failure texts quote the command code, so a debug line shows which exchange failed.
std::string ExchangeFailedText(char code) {
    return std::string("Не удалось выполнить команду '") + code + "'...";
}

std::string ReplyErrorText(char code) {
    return std::string("Ошибка в ответе команды '") + code + "'...";
}

std::string AdcLine(int channel, unsigned raw) {
    char buf[64];
    // Shows the raw reading both as four hex digits and in decimal, e.g. channel 3 reading 512
    // gives "ADC[3]=0x0200 (512)".
    std::snprintf(buf, sizeof buf, "ADC[%d]=0x%04X (%u)", channel, raw, raw);
    return buf;
}

// Builds a request of the code, payload and checksum into buffer.
void BuildRequest(uint8_t* buffer, char code, const uint8_t* payload, size_t payloadLength) {
    buffer[0] = static_cast<uint8_t>(code);
    if (payloadLength > 0)
        std::memcpy(buffer + 1, payload, payloadLength);
    // A request is the code byte, the payload, then the checksum, so the buffer must hold
    // payloadLength + 2 bytes: 3 for a one-byte parameter, 2 for none.
    SetCS(buffer, payloadLength + 2);
}

} // namespace

// Exchange and acknowledgement check of a command with a one-byte parameter;
// reports failures as debug lines.
bool TObdThread::AckCommand(char code, uint8_t parameter) {
    uint8_t buffer[3];
    BuildRequest(buffer, code, &parameter, 1);
    // The request goes out from the buffer and the two-byte acknowledgement comes back into it.
    if (!link->Exchange(buffer, 3, buffer, 2)) {
        PostDebugLine(ExchangeFailedText(code));
        return false;
    }
    if (!CheckAck(buffer)) {
        PostDebugLine(ReplyErrorText(code));
        return false;
    }
    return true;
}

bool TObdThread::At25Transfer(uint8_t* bytes, int n) {
    if (bytes == nullptr || n < 0 || n > 255)
        return false;
    // The request is 'A', the count, n data bytes and the checksum. For n = 4 that is 7 bytes, and
    // the reply has the same length; n = 0 sends 3 bytes and copies nothing back.
    const size_t length = static_cast<size_t>(n) + 3;
    uint8_t buffer[258];
    const uint8_t count = static_cast<uint8_t>(n);
    buffer[0] = 'A';
    buffer[1] = count;
    std::memcpy(buffer + 2, bytes, count);
    SetCS(buffer, length);
    if (!link->Exchange(buffer, length, buffer, length)) {
        PostDebugLine(ExchangeFailedText('A'));
        return false;
    }
    if (!CheckCS('A', buffer, length)) {
        PostDebugLine(ReplyErrorText('A'));
        return false;
    }
    // Reply byte 2 is what came back while the opcode went out: dropped.
    for (int i = 1; i < n; ++i)
        bytes[i] = buffer[i + 2];
    return true;
}

bool TObdThread::Set200Hz(bool on) {
    if (!AckCommand('H', on ? 1 : 0))
        return false;
    PostDebugLine("Команда 'H'... OK");
    return true;
}

bool TObdThread::SetU12(uint8_t level) {
    return AckCommand('u', level);
}

bool TObdThread::SendS(uint8_t parameter) {
    return AckCommand('s', parameter);
}

bool TObdThread::ReadAdc(uint8_t channel) {
    uint8_t buffer[5];
    BuildRequest(buffer, 'v', &channel, 1);
    // Only 3 bytes are sent; the buffer is 5 bytes so that it can take the reply.
    if (!link->Exchange(buffer, 3, buffer, 5)) {
        PostDebugLine(ExchangeFailedText('v'));
        return false;
    }
    if (!CheckCS('v', buffer, 5)) {
        PostDebugLine(ReplyErrorText('v'));
        return false;
    }
    // The reading is little-endian in reply bytes 2 and 3. The next line scales it by 3.3 / 1024:
    // raw 512 gives 1.65 V, so on channel 14 U5 is shown as 3.3 V.
    const unsigned raw = buffer[2] | (buffer[3] << 8);
    PostDebugLine(AdcLine(channel, raw));
    const double u = raw * 3.3 * 0.0009765625;
    PostDebugLine("U=" + VoltText(u, decimalSeparator));
    if (channel == 14)
        PostDebugLine("U5=" + VoltText(2 * u, decimalSeparator));
    else if (channel == 7)
        PostDebugLine("U3=" + VoltText(2 * u, decimalSeparator));
    else if (channel == 20)
        PostDebugLine("U12=" + VoltText(u * 4.030303030303031, decimalSeparator));
    else if (channel == 31)
        PostDebugLine("Канал 31 - источник опорного напряжения 2.048 [В]");
    return true;
}

bool TObdThread::ReadCurrents() {
    uint8_t buffer[6];
    BuildRequest(buffer, 'i', nullptr, 0);
    if (!link->Exchange(buffer, 2, buffer, 6)) {
        PostDebugLine(ExchangeFailedText('i'));
        return false;
    }
    if (!CheckCS('i', buffer, 6)) {
        PostDebugLine(ReplyErrorText('i'));
        return false;
    }
    PostDebugLine("I=" + std::to_string(buffer[1] | (buffer[2] << 8)));
    PostDebugLine("I0=" + std::to_string(buffer[3] | (buffer[4] << 8)));
    return true;
}

bool TObdThread::FetchBoardText() {
    // The reply goes into a local record, so uartRecord changes only after the checksum has
    // passed. A failed exchange posts no line here.
    UartRecord reply{};
    BuildRequest(reply.data(), '$', nullptr, 0);
    if (!link->Exchange(reply.data(), 2, reply.data(), reply.size()))
        return false;
    if (!CheckCS('$', reply.data(), reply.size())) {
        LogLine("Стенд: Ошибка $");
        return false;
    }
    uartRecord = reply;
    const UartRecord copy = uartRecord;
    CallWindow([&copy](IObdWindow& w) { w.ShowUartText(copy); });
    return true;
}

bool TObdThread::SendBoardText(const uint8_t* text16) {
    uint8_t buffer[18] = {};
    // The text is always 16 bytes at offset 1; with no text they stay zero. The checksum goes in
    // the last of the 18 bytes.
    if (text16 != nullptr)
        std::memcpy(buffer + 1, text16, 16);
    buffer[0] = '@';
    SetCS(buffer, sizeof buffer);
    if (!link->Exchange(buffer, sizeof buffer, buffer, 2)) {
        Report("Послать в UART: Ошибка обмена");
        return false;
    }
    if (!CheckAck(buffer)) {
        Report("Послать в UART: Ошибка CS");
        return false;
    }
    CallWindow([](IObdWindow& w) { w.ShowWriteDone(); });
    return true;
}

bool TObdThread::ReadImei() {
    // The IMEI is cleared first, so a failed read leaves zeros and not a stale number.
    imei.fill(0);
    uint8_t buffer[18];
    BuildRequest(buffer, 'J', nullptr, 0);
    if (!link->Exchange(buffer, 2, buffer, sizeof buffer)) {
        PostDebugLine(ExchangeFailedText('J'));
        return false;
    }
    if (!CheckCS('J', buffer, sizeof buffer)) {
        PostDebugLine(ReplyErrorText('J'));
        return false;
    }
    // All 16 reply bytes after the code are kept, though ImeiText reads only the first 15.
    std::memcpy(imei.data(), buffer + 1, imei.size());
    const std::string text = ImeiText();
    PostDebugLine("IMEI=" + text);
    CallWindow([&text](IObdWindow& w) { w.ShowImei(text); });
    return true;
}

void TObdThread::Task200Hz(const TASK& task) {
    // Each task stores its command's result in taskOk, which RunTasks cleared before the task.
    // Only the low byte of a is tested here.
    taskOk = Set200Hz((task.a & 0xFF) != 0);
}

void TObdThread::TaskU12(const TASK& task) {
    taskOk = SetU12(static_cast<uint8_t>(task.a));
}

void TObdThread::TaskReadAdc(const TASK& task) {
    taskOk = ReadAdc(static_cast<uint8_t>(task.a));
}

void TObdThread::TaskReadCurrents(const TASK&) {
    taskOk = ReadCurrents();
}

void TObdThread::TaskReadImei(const TASK&) {
    taskOk = ReadImei();
}

void TObdThread::TaskSendS(const TASK& task) {
    taskOk = SendS(static_cast<uint8_t>(task.a));
}

void TObdThread::TaskFetchUartText(const TASK&) {
    taskOk = FetchBoardText();
}

void TObdThread::TaskSendUartText(const TASK& task) {
    // The text comes from the task's data bytes; SendBoardText always sends 16 of them.
    taskOk = SendBoardText(task.data.data());
}

} // namespace kelvo
