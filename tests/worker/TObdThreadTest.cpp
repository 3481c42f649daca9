// The worker's life over real descriptors: opening the link, the poll rhythm,
// tasks between polls, a stand that goes silent or hangs up, stopping.
#include "worker/WorkerHarness.h"

#include "link/Packet.h"
#include "settings/Cp1251.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace kelvo {
namespace {

using namespace std::chrono_literals;

using test::Bytes;
using test::Packet;
using test::PeerAction;
using test::PeerRequest;
using Events = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// Whole milliseconds, truncated, for the gap checks.
long long Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The window event for a delivered status record: "stand " followed by the record in hex.
std::string StandEvent(const Bytes& record) {
    return "stand " + test::Hex(record.data(), record.size());
}

// The event for an all-zero 15-byte record, which the worker delivers when a poll gets no valid
// reply.
const std::string kZeroRecord = StandEvent(Bytes(15, 0));

// The five events, in order, that every opening of the link gives the window, whether TCP or
// serial.
const Events kOpenEvents{"status0 Откытие порта...", "debug Откытие порта...", "led 0", "status0 Порт: OK...",
                         "debug Порт: OK..."};

class Worker : public ::testing::Test {
protected:
    // The peer's port is known only once it listens; adjust changes the rest.
    void StartTcp(const std::function<void(WorkerSettings&)>& adjust = {}) {
        ASSERT_TRUE(h.peer.ListenTcp());
        h.peer.Start();
        WorkerSettings settings = h.TcpSettings();
        if (adjust)
            adjust(settings);
        h.StartWorker(settings);
    }

    // Keeps serving window calls until the event has been seen count times; false if timeout
    // passes first.
    bool ServeUntilEvent(const std::string& event, size_t count = 1,
                         std::chrono::milliseconds timeout = 20s) {
        return h.Serve([&] { return h.window.Count(event) >= count; }, timeout);
    }

    // The protocol log is stored in CP1251 and converted to UTF-8 so it can be searched with the
    // test's literals.
    std::string ProtocolLog(const std::string& name = "Kelvo.log") {
        return Cp1251ToUtf8(h.dir.ReadFile(name));
    }

    // On failure every event the window received is printed, to show how far the worker got.
    void TearDown() override {
        if (HasFailure())
            for (const auto& e : h.window.events)
                std::printf("  event: %s\n", e.c_str());
    }

    test::WorkerHarness h;
};

TEST_F(Worker, OpensTheLinkThenPollsAndDeliversTheRecord) {
    StartTcp();
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    ASSERT_TRUE(ServeUntilEvent(StandEvent(test::StatusReply())));
    Events expected = kOpenEvents;
    expected.push_back("status1 Стенд: OK");
    expected.push_back(StandEvent(test::StatusReply()));
    // Seven events: the five from opening, the OK status, then the record.
    EXPECT_EQ(Events(h.window.events.begin(), h.window.events.begin() + 7), expected);
    // Only the first two bytes of the first request are compared.
    EXPECT_EQ(test::Hex(h.peer.Requests().front().bytes.data(), 2), "53 AD");
    // No protocol log without the Debug setting.
    EXPECT_FALSE(std::filesystem::exists(h.dir.File("Kelvo.log")));
}

TEST_F(Worker, BadChecksumDeliversAZeroRecord) {
    Bytes bad = test::StatusReply();
    // Index 14 is the checksum byte of the 15-byte status reply, so flipping its lowest bit spoils
    // only the checksum.
    bad[14] ^= 0x01;
    h.peer.SetHandler([bad](const Bytes&) { return PeerAction{bad}; });
    StartTcp([](WorkerSettings& s) { s.debug = true; });
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: CS Error"));
    ASSERT_TRUE(ServeUntilEvent(kZeroRecord));
    EXPECT_EQ(h.window.Count("status1 Стенд: OK"), 0u);
    // status stays a default StatusRecord because no reply passed the check.
    EXPECT_EQ(h.worker->status, StatusRecord{});
    StopWorker(h.worker);
    EXPECT_NE(ProtocolLog().find("Стенд: Ошибка CS"), std::string::npos);
}

// Line noise: a garbled reply is asked for again at once, so one bad reply
// among good ones shows the window no blank record.
TEST_F(Worker, AGarbledReplyIsAskedForAgainAtOnce) {
    std::atomic<int> asked{0};
    // The third request, counted across all codes, gets the last byte (its checksum) flipped;
    // later replies are correct.
    h.peer.SetHandler([&asked](const Bytes& r) {
        PeerAction action = test::DefaultAnswer(r);
        if (++asked == 3)
            action.reply.back() ^= 0x01;
        return action;
    });
    StartTcp([](WorkerSettings& s) { s.debug = true; });
    // Five requests cover the spoilt third request and the one asked again after it.
    ASSERT_TRUE(h.Serve([&] { return h.peer.Requests().size() >= 5; }, 20s));
    StopWorker(h.worker);
    EXPECT_EQ(h.window.Count(kZeroRecord), 0u);
    EXPECT_EQ(h.window.Count("status1 Стенд: CS Error"), 0u);
    EXPECT_NE(ProtocolLog().find("Стенд: Ошибка CS"), std::string::npos);
}

TEST_F(Worker, SilentStandThenItAnswersAgain) {
    std::atomic<bool> silent{true};
    // While silent, every request gets an empty action, so nothing is written and the worker waits
    // out its 50 ms timeout.
    h.peer.SetHandler([&silent](const Bytes& r) { return silent ? PeerAction{} : test::DefaultAnswer(r); });
    StartTcp([](WorkerSettings& s) {
        s.timeoutMs = 50;
        s.debug = true;
        // With instance 2 the protocol log goes to Kelvo2.log instead of Kelvo.log.
        s.instance = 2;
    });
    // Two zero records, each reported with a no-answer status.
    ASSERT_TRUE(ServeUntilEvent(kZeroRecord, 2));
    EXPECT_EQ(h.window.Count("status1 Стенд: Нет ответа"), 2u);
    silent = false;
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    ASSERT_TRUE(ServeUntilEvent(StandEvent(test::StatusReply())));
    StopWorker(h.worker);
    // Copy 2 keeps its own protocol log.
    const std::string log = ProtocolLog("Kelvo2.log");
    EXPECT_NE(log.find("Стенд: Нет ответа"), std::string::npos);
    EXPECT_NE(log.find("Посылаем запрос длиной: 2, ждем в ответ 15 байтов..."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(h.dir.File("Kelvo.log")));
}

TEST_F(Worker, PollsEveryHalfSecondFromTheStartOfThePrevious) {
    StartTcp();
    // Six polls give five gaps.
    ASSERT_TRUE(h.ServeUntilRequests('S', 6));
    const auto polls = h.peer.Requests('S');
    std::vector<long long> gaps;
    for (size_t i = 1; i < polls.size(); ++i)
        gaps.push_back(Ms(polls[i].received - polls[i - 1].received));
    for (long long gap : gaps)
        EXPECT_GE(gap, 400) << "polled too early";
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], 900) << "median period";
}

TEST_F(Worker, TasksQueuedDuringAPollRunInOrderBeforeTheNextPoll) {
    // The window outlives this body (stopping still serves calls): own the flag.
    h.window.onStatus = [this, queued = false](const StatusRecord&) mutable {
        if (queued)
            return;
        queued = true;
        h.worker->tasks.Queue200Hz(true);
        h.worker->tasks.QueueU12(201);
        h.worker->tasks.QueueReadAdc(14);
    };
    StartTcp();
    ASSERT_TRUE(h.ServeUntilRequests('S', 2));
    std::string order;
    for (const auto& r : h.peer.Requests())
        order += static_cast<char>(r.bytes[0]);
    // 'H', 'u' and 'v' are sent by Queue200Hz, QueueU12 and QueueReadAdc. All three go out between
    // the first and second polls, in the order they were queued.
    EXPECT_EQ(order.substr(0, 5), "SHuvS");
    EXPECT_EQ(h.window.Count("debug Команда 'H'... OK"), 1u);
    EXPECT_EQ(h.window.Count("debug U5=3.30 [В]"), 1u);
}

TEST_F(Worker, TaskQueuedWhileIdleRunsBeforeTheNextPoll) {
    StartTcp();
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    // Queued while the worker idles between polls, so the 'i' exchange must follow the first 'S'
    // directly.
    h.worker->tasks.QueueTask(taskReadCurrents);
    ASSERT_TRUE(ServeUntilEvent("debug I0=56"));
    std::string order;
    for (const auto& r : h.peer.Requests())
        order += static_cast<char>(r.bytes[0]);
    EXPECT_EQ(order.substr(0, 2), "Si");
}

TEST_F(Worker, DispatchesControlTasksAndIgnoresUnknownCodes) {
    StartTcp();
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    auto& tasks = h.worker->tasks;
    // 40 and -1 are not dispatched: ten tasks are queued but only eight requests are expected
    // below.
    tasks.QueueTask(40);
    tasks.QueueTask(-1);
    tasks.Queue200Hz(false);
    tasks.QueueU12(134);
    tasks.QueueReadAdc(3);
    tasks.QueueTask(taskReadCurrents);
    tasks.QueueTask(taskReadImei);
    tasks.QueueS(255);
    tasks.QueueTask(taskFetchUartText);
    tasks.QueueUartText("at$unrst;");
    ASSERT_TRUE(ServeUntilEvent("writedone"));
    std::vector<std::string> sent;
    for (const auto& r : h.peer.Requests())
        if (r.bytes[0] != 'S')
            sent.push_back(test::Hex(r.bytes.data(), r.bytes.size()));
    // The UART text goes out as '@', then the 16 zero-padded bytes that QueueUartText stores, then
    // a checksum.
    const Bytes uart = Packet({'@', 'a', 't', '$', 'u', 'n', 'r', 's', 't', ';', 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sent, (std::vector<std::string>{"48 00 B8", "75 86 05", "76 03 87", "69 97", "4A B6",
                                              "73 FF 8E", "24 DC", test::Hex(uart.data(), uart.size())}));
    // The IMEI event carries the digits of the default 'J' reply without its trailing zero byte.
    EXPECT_EQ(h.window.Count("imei 356938035643809"), 1u);
    EXPECT_EQ(h.window.With("uart ").size(), 1u);
}

// Each control task leaves its outcome in taskOk, as every other task does.
TEST_F(Worker, ControlTasksReportTheirOutcome) {
    // The handler is kept by the peer after this body ends, so the flag is shared to stay alive.
    auto spoil = std::make_shared<std::atomic<bool>>(false); // the peer outlives this body
    h.peer.SetHandler([spoil](const Bytes& r) {
        PeerAction action = test::DefaultAnswer(r);
        // Only non-poll replies are spoilt, so polls stay valid and the link stays up throughout.
        if (*spoil && r[0] != 'S')
            action.reply.back() ^= 0x01;
        return action;
    });
    StartTcp();
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    const std::vector<std::pair<const char*, std::function<bool(TASK_LIST&)>>> tasks{
        {"200 Hz", [](TASK_LIST& t) { return t.Queue200Hz(true); }},
        {"U12", [](TASK_LIST& t) { return t.QueueU12(201); }},
        {"ADC", [](TASK_LIST& t) { return t.QueueReadAdc(14); }},
        {"currents", [](TASK_LIST& t) { return t.QueueTask(taskReadCurrents); }},
        {"IMEI", [](TASK_LIST& t) { return t.QueueTask(taskReadImei); }},
        {"s", [](TASK_LIST& t) { return t.QueueS(255); }},
        {"board text", [](TASK_LIST& t) { return t.QueueTask(taskFetchUartText); }},
        {"UART text", [](TASK_LIST& t) { return t.QueueUartText("at$rprd;"); }},
    };
    // Each task runs once with good replies and once with spoilt ones. TasksRun rising shows the
    // worker has finished the task, and only then is taskOk read.
    for (const bool spoilt : {false, true}) {
        *spoil = spoilt;
        for (const auto& [name, queue] : tasks) {
            SCOPED_TRACE(std::string(name) + (spoilt ? ", spoilt reply" : ""));
            const uint64_t before = h.worker->TasksRun();
            ASSERT_TRUE(queue(h.worker->tasks));
            ASSERT_TRUE(h.Serve([&] { return h.worker->TasksRun() > before; }));
            EXPECT_EQ(h.worker->taskOk, !spoilt);
        }
    }
}

TEST_F(Worker, FirmwareTaskCarriesItsPathToTheWorker) {
    StartTcp([](WorkerSettings& s) { s.debug = true; });
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    // test.hex does not exist in the temp dir, so the task ends with a not-found error that names
    // the path it was given.
    h.worker->tasks.QueueFirmwareTask(taskWriteTestFirmware, h.dir.File("test.hex"));
    ASSERT_TRUE(ServeUntilEvent("error Ошибка записи: Не найден файл: " + h.dir.File("test.hex")));
    EXPECT_EQ(h.worker->firmwareFileName, h.dir.File("test.hex"));
    EXPECT_TRUE(h.window.With("info ").empty());
    StopWorker(h.worker);
    EXPECT_NE(ProtocolLog().find("Не найден файл: " + h.dir.File("test.hex")), std::string::npos);
}

TEST_F(Worker, ALongTaskDelaysThePollWhichThenFollowsAtOnce) {
    h.peer.SetHandler([](const Bytes& r) {
        PeerAction action = test::DefaultAnswer(r);
        // Only the ADC request is held 2 s; the 5 s timeout keeps that from counting as no answer.
        if (r[0] == 'v')
            action.delay = 2000ms;
        return action;
    });
    StartTcp([](WorkerSettings& s) { s.timeoutMs = 5000; });
    ASSERT_TRUE(h.ServeUntilRequests('S', 1));
    h.worker->tasks.QueueReadAdc(14);
    ASSERT_TRUE(h.ServeUntilRequests('v', 1));
    // The worker is busy with 'v' for 2 s, so the polls counted here all came before it. The poll
    // after the task is therefore at index pollsBefore.
    const size_t pollsBefore = h.peer.Requests('S').size();
    ASSERT_TRUE(h.ServeUntilRequests('S', pollsBefore + 1));
    const PeerRequest adc = h.peer.Requests('v').front();
    const PeerRequest next = h.peer.Requests('S')[pollsBefore];
    const PeerRequest previous = h.peer.Requests('S')[pollsBefore - 1];
    EXPECT_LT(previous.received, adc.received);
    // The gap spans the 2 s delay, so no poll ran while the task held the link.
    EXPECT_GE(Ms(next.received - previous.received), 2000) << "no poll while the task ran";
    // A poll under 300 ms after the reply shows the overdue poll is sent at once, not a full
    // period later.
    EXPECT_LT(Ms(next.received - adc.replied), 300) << "the next poll follows at once";
}

TEST_F(Worker, PeerHangingUpMidWaitMakesTheWorkerReconnect) {
    std::atomic<int> polls{0};
    h.peer.SetHandler([&polls](const Bytes& r) {
        // The second poll gets no reply and the client is dropped, so the worker sees the hang-up
        // instead of a time-out.
        if (r[0] == 'S' && ++polls == 2)
            return PeerAction{{}, 0ms, true};
        return test::DefaultAnswer(r);
    });
    StartTcp();
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: Нет ответа"));
    ASSERT_TRUE(ServeUntilEvent("debug Порт: OK...", 2));
    // A second connection plus a second OK status shows the worker reconnected and polled
    // successfully.
    ASSERT_TRUE(
        h.Serve([&] { return h.peer.Connections() == 2 && h.window.Count("status1 Стенд: OK") >= 2; }));
    // The drop costs no answer time-out: it is seen as soon as it happens.
    const auto requests = h.peer.Requests('S');
    EXPECT_EQ(requests.back().connection, 2);
    const auto open = std::find(h.window.events.begin(), h.window.events.end(), "status1 Стенд: Нет ответа");
    // Said once, in the status bar and the message list, before the link is made anew.
    const std::string lost =
        "Связь со стендом через 127.0.0.1:" + std::to_string(h.peer.Port()) + " потеряна, переподключение...";
    // The nine events right after the no-answer status: the zero record, the loss note in three
    // places, then a full reopen.
    Events after(open + 1, open + 1 + 9);
    Events expected{kZeroRecord, "status0 " + lost, "debug " + lost, "message " + lost};
    expected.insert(expected.end(), kOpenEvents.begin(), kOpenEvents.end());
    EXPECT_EQ(after, expected);
    // And once more when a poll is answered again, with how long it took.
    ASSERT_TRUE(h.Serve([&] { return h.window.With("message ").size() >= 2; }));
    const std::string back = h.window.With("message ").back();
    EXPECT_EQ(back.rfind("Связь со стендом через 127.0.0.1:" + std::to_string(h.peer.Port()) +
                             " восстановлена, перерыв ",
                         0),
              0u)
        << back;
    // Exactly two messages: one for the loss and one for the return.
    EXPECT_EQ(h.window.With("message ").size(), 2u);
}

TEST_F(Worker, StoppingFreesQueuedTasksUnrun) {
    std::atomic<bool> adcStarted{false};
    // Notify wakes the test's Serve loop so it sees adcStarted at once. The 500 ms delay holds the
    // worker inside the ADC exchange while StopWorker runs.
    h.peer.SetHandler([&](const Bytes& r) {
        PeerAction action = test::DefaultAnswer(r);
        if (r[0] == 'v') {
            adcStarted = true;
            h.calls->Notify();
            action.delay = 500ms;
        }
        return action;
    });
    StartTcp([](WorkerSettings& s) { s.timeoutMs = 2000; });
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    auto& tasks = h.worker->tasks;
    tasks.QueueReadAdc(14);
    tasks.QueueTask(taskReadCurrents);
    tasks.QueueTask(taskReadImei);
    tasks.QueueStandUpdate(true, std::vector<uint8_t>(32768, 0x5A));
    ASSERT_TRUE(h.Serve([&] { return adcStarted.load(); }));
    // StopWorker waits for the running task and resets the pointer. The tasks still queued are
    // dropped without being sent.
    StopWorker(h.worker);
    EXPECT_EQ(h.worker, nullptr);
    EXPECT_EQ(h.window.Count("debug U5=3.30 [В]"), 1u) << "the running task ran to its end";
    // The running exchange finished; nothing queued after it was sent.
    std::string codes;
    for (const auto& r : h.peer.Requests())
        codes += static_cast<char>(r.bytes[0]);
    EXPECT_EQ(codes.back(), 'v');
    EXPECT_EQ(codes.find_first_of("iJ"), std::string::npos);
}

TEST_F(Worker, WorkerNeverResumedIsDeletedWithItsTasks) {
    ASSERT_TRUE(h.peer.ListenTcp());
    // Built directly, without StartWorker, so the worker never runs; its queued tasks go with it
    // and the window hears nothing.
    h.worker = std::make_unique<TObdThread>(true, h.TcpSettings(), h.calls);
    h.worker->tasks.QueueTask(taskReadCurrents);
    h.worker->tasks.QueueFirmwareTask(taskWriteMainFirmware, "/tmp/x.hex");
    StopWorker(h.worker);
    EXPECT_TRUE(h.window.events.empty());
}

TEST_F(Worker, DetachedWindowIsNeverReachedAgain) {
    StartTcp();
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    // After Detach the peer still sees polls arriving, but no event reaches the window, not even
    // during stopping.
    h.calls->Detach();
    const size_t events = h.window.events.size();
    const size_t polls = h.peer.Requests('S').size();
    ASSERT_TRUE(h.peer.WaitForRequests('S', polls + 2, 20s));
    EXPECT_EQ(h.window.events.size(), events);
    StopWorker(h.worker);
    EXPECT_EQ(h.window.events.size(), events);
}

TEST_F(Worker, SerialLinkOverAPseudoTerminal) {
    ASSERT_TRUE(h.peer.OpenPty());
    h.peer.Start();
    h.dir.MakeDir("ports");
    // A symlink named ports/COM7 under the data directory points at the pty slave. With comPort 7
    // and a blank host, that is what the worker opens.
    std::filesystem::create_symlink(h.peer.SlavePath(), h.dir.File("ports/COM7"));
    WorkerSettings settings;
    // Whitespace alone counts as blank, so the link is serial even though tcpPort is set.
    settings.host = " \t\r\n"; // blank: serial
    settings.tcpPort = 4001;
    settings.comPort = 7;
    settings.dataDir = h.dir.Path();
    settings.debug = true;
    settings.instance = 0;
    h.StartWorker(settings);
    ASSERT_FALSE(h.worker->link->IsTcp());
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK"));
    h.worker->tasks.QueueTask(taskReadCurrents);
    ASSERT_TRUE(ServeUntilEvent("debug I0=56"));
    EXPECT_EQ(Events(h.window.events.begin(), h.window.events.begin() + 5), kOpenEvents);
    StopWorker(h.worker);
    const std::string log = ProtocolLog();
    EXPECT_NE(log.find("Открытие COM7"), std::string::npos);
    EXPECT_NE(log.find("Получено..."), std::string::npos);
}

TEST_F(Worker, ComPortBelowOneBecomesOne) {
    WorkerSettings settings;
    settings.comPort = 0;
    settings.dataDir = h.dir.Path();
    // Null calls is enough here: the worker is only constructed, and only its link settings are
    // read.
    TObdThread worker(true, settings, nullptr);
    EXPECT_FALSE(worker.link->IsTcp());
    // A comPort of 0 is raised to 1.
    EXPECT_EQ(worker.link->comPort, 1);
    EXPECT_EQ(worker.link->timeoutMs, 200);
}

// A port that nothing listens on yet; the stand comes up later.
uint16_t FreeLoopbackPort() {
    // Binding to port 0 makes the kernel choose a free port. Once the socket is closed nothing
    // listens there, so connects fail until the peer binds that port.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(Worker, TcpStandThatIsNotThereYetIsTriedAgain) {
    auto settings = h.TcpSettings();
    settings.tcpPort = FreeLoopbackPort();
    h.StartWorker(settings);
    // The first open attempt has begun, against a port that nothing listens on yet.
    ASSERT_TRUE(ServeUntilEvent("debug Откытие порта..."));
    ASSERT_TRUE(h.peer.ListenTcp(settings.tcpPort));
    h.peer.Start();
    ASSERT_TRUE(ServeUntilEvent("status1 Стенд: OK", 1, 30s));
    // Still one opening event, so the retried connects do not report another port opening.
    EXPECT_EQ(h.window.Count("debug Откытие порта..."), 1u);
    // The worker is still running after its failed attempts.
    EXPECT_FALSE(h.worker->Finished());
}

} // namespace
} // namespace kelvo
