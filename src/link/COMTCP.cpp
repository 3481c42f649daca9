/*
 * Carries stand traffic over whichever of serial or tcp the constructor created, giving the worker
 * one set of open, purge, send, wait and receive calls. Exchange runs one request in a fixed
 * order: work out the answer time-out, purge, send, wait until the whole reply is buffered, then
 * read it. linkBroken is raised by NoteLineGone after a serial hang-up or TCP peer close, by
 * TcpAvailable or TcpReceive when the socket fails, and by CheckSilence after kSilentLinkLimit
 * without replies. Only Open and Close lower it, and while it stands SendBlock sends nothing.
 */
#include "link/COMTCP.h"

#include "settings/SERIAL_LOG.h"

#include <algorithm>
#include <chrono>

namespace kelvo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSerialBaudIndex = 11; // 115200
constexpr int kSerialStopBitsOne = 0;
constexpr int kMinAnswerMs = 50;
constexpr int kMaxAnswerMs = 5000;
constexpr size_t kLongReply = 255;
constexpr int kLongReplyMinMs = 1000;
constexpr int kMinWaitMs = 1;
constexpr int kMaxWaitMs = 10000;

} // namespace

// The serial link always runs at baud index 11 with no parity and stop-bit code 0; tcp stays null,
// so every other method takes its serial branch.
COMTCP::COMTCP(int port, std::string dataDir) : comPort(port < 1 ? 1 : port) {
    serial = std::make_unique<COM>();
    serial->baudIndex = kSerialBaudIndex;
    serial->parity = 0;
    serial->stopBits = kSerialStopBitsOne;
    serial->dataDir = std::move(dataDir);
    serial->SetPort(comPort - 1);
}

// serial stays null here, and with an empty host tcp does too: Open, IsOpen, Available, Purge and
// ReceiveBlock then return false, while Close returns true.
COMTCP::COMTCP(std::string_view hostName, uint16_t port)
    : host(hostName.substr(0, kMaxHostLength)), tcpPort(port == 0 ? kDefaultStandTcpPort : port) {
    if (!host.empty())
        tcp = std::make_unique<TTCPClient>();
}

COMTCP::~COMTCP() {
    tcp.reset();
    serial.reset();
}

void COMTCP::Log(std::string_view utf8Text) {
    if (log != nullptr)
        log->Write(utf8Text);
}

// Restarts the silence clock, so unanswered requests from before a reopen never count toward
// kSilentLinkLimit. For TCP, true means only that Connect started; IsOpen reports when the
// connection is up.
bool COMTCP::Open() {
    linkBroken = false;
    linkSilent = false;
    lastReply = Clock::now();
    openedAt = lastReply;
    awaitingReply = false;
    answeredSinceOpen = false;
    Log("Откытие порта...");
    if (serial) {
        Log("Открытие COM" + std::to_string(comPort));
        const bool opened = serial->Open();
        Log(opened ? "COM: Порт открыт..." : "COM: Ошибка открывания...");
        return opened;
    }
    if (!tcp)
        return false;
    Log("Открытие TCP:" + host);
    const bool started = tcp->Connect(localInterface, 0, host, tcpPort);
    Log(started ? "TCP: Открывание..." : "TCP: Ошибка открывания...");
    return started;
}

bool COMTCP::Close() {
    linkBroken = false;
    linkSilent = false;
    if (serial)
        return serial->Close();
    if (tcp)
        return tcp->Close();
    return true;
}

bool COMTCP::IsOpen() {
    if (serial)
        return serial->IsOpen();
    if (tcp)
        return tcp->CheckConnected();
    return false;
}

// Only raises linkBroken, never lowers it, so a line once seen gone stays broken until Open or
// Close.
void COMTCP::NoteLineGone() {
    if ((serial && serial->hungUp) || (tcp && tcp->peerClosed))
        linkBroken = true;
    // A hung-up descriptor held open keeps its device node: the adapter
    // plugged back would come up under another name. Let it go at once.
    if (serial && serial->hungUp && serial->IsOpen())
        serial->Close();
}

// Example: a reply at 10.0 s, then requests failing at 11.5, 13.0 and 15.2 s; only at 15.2 s is
// 5000 ms reached, so the link breaks there. An already broken link skips the test, so this logs
// once.
void COMTCP::CheckSilence() {
    if (awaitingReply && !linkBroken && Clock::now() - lastReply >= kSilentLinkLimit) {
        linkBroken = true;
        linkSilent = true;
        Log("Нет ответа " + std::to_string(kSilentLinkLimit.count() / 1000) + " с, связь разорвана");
    }
}

// The serial purge result is not looked at; TCP drains what has arrived and then checks
// peerClosed, so a close seen while draining breaks the link.
bool COMTCP::Purge() {
    Log("Сброс буферов приема/передачи...");
    if (serial) {
        serial->PurgeRxTx();
        return true;
    }
    if (tcp && tcp->IsConnected()) {
        tcp->Drain();
        NoteLineGone();
        return true;
    }
    return false;
}

bool COMTCP::SendBlock(const uint8_t* buffer, size_t n) {
    Log("Передача блока...");
    // A null buffer is accepted only with n 0.
    if (buffer == nullptr && n > 0)
        return false;
    // Logged before the linkBroken test, so a refused block still shows in the protocol log.
    if (log != nullptr)
        log->LogSentBlock(buffer, n);
    // A connection already seen gone takes nothing more.
    if (linkBroken)
        return false;
    bool sent = false;
    if (serial && serial->IsOpen())
        sent = serial->Write(buffer, n);
    else if (tcp && tcp->IsConnected())
        sent = tcp->Send(buffer, n);
    // A write that met a hang-up or peer close breaks the link here, whether or not the write
    // succeeded.
    NoteLineGone();
    return sent;
}

bool COMTCP::Available(int& count) {
    // Zeroed first, so count is 0 whenever false comes back.
    count = 0;
    if (serial)
        return SerialAvailable(count);
    if (tcp)
        return TcpAvailable(count);
    return false;
}

bool COMTCP::SerialAvailable(int& count) {
    if (!serial->IsOpen()) {
        Log("COM Порт не открыт...");
        return false;
    }
    count = serial->InQueue();
    return true;
}

bool COMTCP::TcpAvailable(int& count) {
    if (!tcp->IsConnected()) {
        Log("Tcp не открыт...");
        return false;
    }
    // When WaitReady reports nothing, the connection counts as open with nothing waiting: true
    // with count 0.
    if (!tcp->WaitReady(true, false, false, 1))
        return true;
    const int n = tcp->Available();
    if (n == 0) {
        // Readable with nothing to read: the peer has closed the connection.
        linkBroken = true;
        return false;
    }
    count = n;
    return true;
}

// False only when the wait ended short of n bytes and the link is broken; a plain time-out returns
// true, so WaitFor goes round and checks its own deadline.
bool COMTCP::WaitMore(int n, int ms) {
    const size_t want = static_cast<size_t>(n);
    const bool ready = serial ? serial->WaitInput(want, ms) : tcp->WaitInput(want, ms);
    NoteLineGone();
    return ready || !linkBroken;
}

bool COMTCP::WaitFor(int n, int ms) {
    // Example: ms 0 waits 1 ms, ms 20000 waits 10000 ms. Each round asks Available, so a closed
    // port or a TCP peer close ends the wait with false.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::clamp(ms, kMinWaitMs, kMaxWaitMs));
    for (;;) {
        int count = 0;
        if (!Available(count))
            return false;
        if (count >= n)
            return true;
        const auto now = Clock::now();
        if (now >= deadline) {
            Log("Не удалось принять...");
            return false;
        }
        // Block until more bytes come instead of looking again every millisecond.
        // A line that hangs up will bring no more: give up at once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // left is rounded up: 2.4 ms remaining waits 3 ms rather than waking just short of the
        // deadline.
        if (!WaitMore(n, static_cast<int>(left)))
            return false;
    }
}

bool COMTCP::ReceiveBlock(uint8_t* buffer, size_t n) {
    Log("Прием блока...");
    if (buffer == nullptr && n > 0)
        return false;
    if (serial)
        return SerialReceive(buffer, n);
    if (tcp && tcp->IsConnected())
        return TcpReceive(buffer, n);
    return false;
}

// serial->Read succeeds only with exactly n bytes; a failure caused by a hang-up becomes
// linkBroken through NoteLineGone. Only a successful block reaches the protocol log.
bool COMTCP::SerialReceive(uint8_t* buffer, size_t n) {
    if (!serial->IsOpen())
        return false;
    if (!serial->Read(buffer, n)) {
        NoteLineGone();
        Log("Не удалось принять...");
        return false;
    }
    Log("Получено...");
    if (log != nullptr)
        log->LogReceivedBlock(buffer, n);
    return true;
}

bool COMTCP::TcpReceive(uint8_t* buffer, size_t n) {
    // Does not wait: all n bytes must already be buffered, as WaitFor ensures inside Exchange;
    // fewer returns false without breaking the link.
    if (static_cast<size_t>(tcp->Available()) < n)
        return false;
    if (!tcp->Recv(buffer, n)) {
        linkBroken = true;
        return false;
    }
    if (log != nullptr)
        log->LogReceivedBlock(buffer, n);
    return true;
}

// Example: timeout 10 becomes 50; timeout 500 with a 300-byte reply rises to 1000; minTimeoutMs
// 8000 then gives 8000, as the minimum comes after the 5000 ms cap.
int COMTCP::AnswerTimeout(int timeout, size_t replyLength, int minTimeoutMs) {
    int t = std::clamp(timeout, kMinAnswerMs, kMaxAnswerMs);
    if (replyLength > kLongReply && t < kLongReplyMinMs)
        t = kLongReplyMinMs;
    if (minTimeoutMs != 0 && t < minTimeoutMs)
        t = minTimeoutMs;
    return t;
}

// awaitingReply stays true, so the silence clock keeps running across failed exchanges until a
// whole reply comes.
bool COMTCP::FailExchange(int32_t result, std::string_view text) {
    lastResult = result;
    Log(text);
    CheckSilence();
    return false;
}

bool COMTCP::Exchange(const uint8_t* request, size_t requestLength, uint8_t* reply, size_t replyLength,
                      int minTimeoutMs) {
    const int answerMs = AnswerTimeout(timeoutMs, replyLength, minTimeoutMs);
    // Purging before the send keeps bytes of an earlier, late reply from being read as this one;
    // its result is not checked.
    Purge();
    Log("Посылаем запрос длиной: " + std::to_string(requestLength) + ", ждем в ответ " +
        std::to_string(replyLength) + " байтов...");
    // Set before the send, so even a request that could not be sent counts toward the silence
    // limit.
    awaitingReply = true;
    if (!SendBlock(request, requestLength))
        return FailExchange(kExchangeSendFailed, "Не удаётся послать данные...");
    if (!WaitFor(static_cast<int>(replyLength), answerMs))
        return FailExchange(kExchangeNoReply, "Нет ответа");
    if (!ReceiveBlock(reply, replyLength))
        return FailExchange(kExchangeReadFailed, "Ошибка чтения");
    lastResult = kExchangeOk;
    lastReply = Clock::now();
    awaitingReply = false;
    answeredSinceOpen = true;
    Log("Получен правильный ответ...");
    return true;
}

} // namespace kelvo
