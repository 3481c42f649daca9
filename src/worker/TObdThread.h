#pragma once
// The worker: the one thread that talks to the stand. It opens the link,
// polls the stand's status every 500 ms (counted from the start of the
// previous poll) and runs the window's queued tasks in between. It reaches
// the window only through WindowCalls, waiting for each call to return.
#include "link/COMTCP.h"
#include "settings/SERIAL_LOG.h"
#include "worker/IObdWindow.h"
#include "worker/TASK_LIST.h"
#include "worker/WindowCalls.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvo {

struct ImageArea;
class ConfigList;

// Everything the worker needs from the settings, read once by the window.
struct WorkerSettings {
    uint16_t tcpPort = 0;
    std::string host; // blank: serial link on comPort
    int timeoutMs = 200;
    int comPort = 1;
    bool debug = false; // keep the protocol log
    std::string localInterface = "0.0.0.0";
    std::string dataDir; // empty: DataDir()
    int instance = -1;   // running-copy number; below 0: InstanceNumber()
};

class TObdThread {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPollPeriod{500};

    // `window` may be shared with the next worker; nullptr gives a worker
    // whose window calls all do nothing.
    TObdThread(bool createSuspended, const WorkerSettings& settings, std::shared_ptr<WindowCalls> window);
    // Stops the thread as StopWorker does (serving window calls meanwhile).
    ~TObdThread();
    TObdThread(const TObdThread&) = delete;
    TObdThread& operator=(const TObdThread&) = delete;

    void Resume();
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    // On the window thread: serves window calls until the thread body has
    // returned, then joins it. Returns at once for a thread never resumed.
    void WaitFor();
    bool Finished() const { return finished_.load(); }

    // The thread body and its parts.
    void Execute();
    bool Poll();
    enum class StatusReply { Good, None, Spoiled };
    // One status request; the reply is left in `reply`.
    StatusReply AskStatus(uint8_t* reply, size_t length);
    void RunTasks();
    void RunTask(const TASK& task);

    void PostDebugLine(const std::string& text);
    void LogLine(const std::string& text);
    void Report(const std::string& text);
    std::string ImeiText() const;

    // Stand control and measurement commands.
    bool At25Transfer(uint8_t* bytes, int n);
    bool Set200Hz(bool on);
    bool SetU12(uint8_t level);
    bool ReadAdc(uint8_t channel);
    bool ReadCurrents();
    bool FetchBoardText();
    bool SendBoardText(const uint8_t* text16);
    bool ReadImei();
    bool SendS(uint8_t parameter);

    // Stand memory commands; results go to the result areas below.
    bool ReadFlashBlock(uint16_t address);
    bool WriteFlashBlock(uint16_t address, const uint8_t* data64);
    bool ReadEeprom(uint16_t address, int count, bool show);
    bool WriteEeprom(uint16_t address, const uint8_t* bytes, int count);
    bool WriteAt25Page(uint16_t page, const uint8_t* data256);
    bool ReadAt25Page(uint16_t page, bool show);
    // stoppable: a stop request ends the wait for the chip (the erase task);
    // a firmware write waits the erase out, so a stop never cuts it short.
    bool EraseAt25Sector(int sector, bool stoppable = true);
    bool ProtectAt25();
    bool ReadFlashHalfChecksum(char half);
    bool ShowAt25Info();

    // Board firmware images kept on the stand (kind: 0 test, 1 main, 2 boot).
    bool WriteFirmware(int kind);
    bool CompareFirmware(int kind);
    bool QueryStoredChecksum(int kind);

    // The stand controller's own firmware, from `image`.
    bool UpdateStandFirmware(bool apply);
    // Empty on success, otherwise the error text.
    std::string ApplyStandFirmware();

    // Direct commands on the board's dsPIC33.
    bool ReadDsPicId();
    bool ReadDsPicMemory(uint32_t wordAddress);
    bool ReadDsPicConfig();
    bool EraseDsPic();
    bool WriteDsPic();
    bool WriteDsPicConfigByte(uint8_t address, uint8_t value);

    // Number of tasks run so far; each finished task also wakes the window
    // side, so a front end without a window can wait for its task's end.
    uint64_t TasksRun() const { return tasksRun_.load(); }

    // Window calls; each waits until the window has run it.
    bool CallWindow(const WindowCalls::Call& call);
    void SetStatusText(int panel, const std::string& text);
    void SetLed(int picture);
    void ShowProgress(const std::string& caption, int maximum);
    // Stores the operator's break request in `abort` and returns it.
    bool SetProgress(int position);
    void ShowInfo(const std::string& text);
    void ShowError(const std::string& text);
    void ShowUpdateResult(const std::string& text);

    // Operations of the task codes, in dispatch order.
    void TaskReadFlash(const TASK& task);
    void TaskWriteFlash(const TASK& task);
    void TaskStandUpdate(const TASK& task);
    void TaskFlashChecksums(const TASK& task);
    void TaskReadPage(const TASK& task);
    void TaskApplyUpdate(const TASK& task);
    void TaskAt25Info(const TASK& task);
    void TaskWriteTestFirmware(const TASK& task);
    void TaskCompareTestFirmware(const TASK& task);
    void TaskWriteMainFirmware(const TASK& task);
    void TaskCompareMainFirmware(const TASK& task);
    void TaskWriteBootloader(const TASK& task);
    void TaskCompareBootloader(const TASK& task);
    void TaskReadConfig(const TASK& task);
    void TaskWriteEeprom(const TASK& task);
    void TaskEraseSector(const TASK& task);
    void TaskReadEeprom(const TASK& task);
    void Task200Hz(const TASK& task);
    void TaskU12(const TASK& task);
    void TaskDsPicId(const TASK& task);
    void TaskReadDsPic(const TASK& task);
    void TaskDsPicConfig(const TASK& task);
    void TaskEraseDsPic(const TASK& task);
    void TaskProgramDsPic(const TASK& task);
    void TaskConfigByte(const TASK& task);
    void TaskTestImageCs(const TASK& task);
    void TaskMainImageCs(const TASK& task);
    void TaskBootImageCs(const TASK& task);
    void TaskReadAdc(const TASK& task);
    void TaskReadCurrents(const TASK& task);
    void TaskReadImei(const TASK& task);
    void TaskSendS(const TASK& task);
    void TaskFetchUartText(const TASK& task);
    void TaskSendUartText(const TASK& task);

    // Written by the worker only; the window reads them inside its calls.
    std::string message;
    StatusRecord status{};
    int16_t flashPage = 0;
    std::array<uint8_t, 64> flashData{};
    int32_t value = 0;
    std::array<uint8_t, 64> configData{};
    int16_t eepromAddress = 0;
    uint8_t eepromCount = 0;
    std::array<uint8_t, 64> eepromData{};
    uint16_t imageCs = 0;
    char imageCode = 0;
    UartRecord uartRecord{};
    Clock::time_point lastPollTick{};
    std::unique_ptr<COMTCP> link;
    std::unique_ptr<SERIAL_LOG> protocolLog;
    uint16_t flashHalfAdr = 0;
    uint16_t flashHalfCs = 0;
    char flashHalf = 0;
    int16_t at25Page = 0;
    std::array<uint8_t, 256> at25Data{};
    std::string firmwareFileName;
    std::array<uint8_t, 16> imei{};
    bool abort = false;
    TASK_LIST tasks;
    int32_t imageLength = 0;
    std::vector<uint8_t> image;
    // Decimal separator of the voltage lines; the locale's by default.
    std::string decimalSeparator;
    // Whether the operation of the last task run succeeded; cleared before
    // each task. Read it after TasksRun() has counted that task.
    bool taskOk = false;

private:
    void ThreadMain();
    bool OpenLink();
    void ShowOpenFailure(std::string& shown);
    bool LinkLost();
    std::string LinkName() const;
    // Says once per outage that the link is gone, and once that it is back.
    void BeginOutage(const std::string& text, Clock::time_point since);
    void EndOutage();
    // Runs one task; what it throws is reported and asks for a fresh link.
    void RunGuarded(const TASK& task);
    void PrepareTask(const TASK& task);
    // What escaped (a task or the poll loop) goes to the operator and the
    // logs; the link is then made anew.
    void Escaped(const std::string& text);
    bool WaitConnected();
    void PollLoop();
    void IdleUntil(Clock::time_point next);
    bool Pause(std::chrono::milliseconds time);
    bool AckCommand(char code, uint8_t parameter);
    bool WaitAt25Ready(bool stoppable);
    // Waits `time`; a stoppable wait ends early (false) on a stop request.
    bool Wait(std::chrono::milliseconds time, bool stoppable);
    std::function<void(const std::string&)> ReaderDebugSink();
    std::string CompareStoredConfig(const ImageArea& area, const ConfigList& list,
                                    const std::string& readError);
    std::string CompareLengthRecord(const ImageArea& area, int pages, uint16_t checksum);
    bool WriteImagePages(const ImageArea& area, const uint8_t* image, int pages, uint16_t& checksum,
                         std::string& error);
    bool CompareImagePages(const ImageArea& area, const uint8_t* image, int pages, uint16_t& checksum,
                           std::string& error);
    bool DsPicCommand(uint8_t* buffer, size_t requestLength, size_t replyLength, int minTimeoutMs,
                      size_t statusOffset);

    std::shared_ptr<WindowCalls> window_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<uint64_t> tasksRun_{0};
    bool outage_ = false;
    Clock::time_point outageSince_{};
    bool renewLink_ = false;
    std::mutex pauseMutex_;
    std::condition_variable pauseWake_;
};

// Stops and deletes a worker: terminate, serve its window calls until its
// thread has ended, delete it (which frees any tasks still queued, unrun).
// Call on the thread that serves the window calls.
void StopWorker(std::unique_ptr<TObdThread>& worker);

} // namespace kelvo
