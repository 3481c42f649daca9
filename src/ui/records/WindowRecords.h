#pragma once
// The main window's kit records: every finished stand step it presents
// becomes a record in Kelvo.db, committed before the window returns to the
// worker; the IMEI and the labels complete a passed test's record. A board
// seen before is pointed out in the message list. Sending to the factory
// database and asking it about an IMEI run on threads of their own; their
// answers come back to the window thread as events.
#include "records/CentralStore.h"
#include "records/RecordSender.h"
#include "records/RecordStore.h"
#include "records/StepRecorder.h"
#include "records/TaskThread.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QStatusBar;
class QTimer;

namespace kelvo {

class WindowRecords : public QObject {
    Q_OBJECT
public:
    // A line for the message list; warning: it must stand out.
    using MessageSink = std::function<void(const std::string& text, bool warning)>;
    // How long the factory database has to tell about an IMEI.
    static constexpr int kCentralLookupMs = 300;

    // The waiting count goes into a panel of statusBar.
    WindowRecords(QStatusBar* statusBar, MessageSink messages, QObject* parent = nullptr);
    ~WindowRecords() override;

    // Opens Kelvo.db in dataDir (ending with '/') and sends to url (empty: nowhere).
    void Open(const std::string& dataDir, int copy, const std::string& url);
    // Another factory database (empty: none); sending starts anew.
    void SetUrl(const std::string& url);
    const std::string& Url() const { return url_; }
    const std::string& DbPath() const { return dbPath_; }

    // The window entered a state.
    void EnterState(const StepStatus& status);
    void ImeiRead(const std::string& imei);
    // The print command ran for imei with kit number kit.
    void LabelsPrinted(const std::string& imei, const std::string& kit, int printed,
                       const std::vector<std::string>& errors);

    RecordSender::Status SenderStatus() const;
    // Records this window has written (for the tests).
    int Written() const { return written_; }
    // Central IMEI questions asked and not yet answered.
    size_t LookupsPending() const { return lookups_ ? lookups_->Pending() : 0; }
    QLabel* Panel() const { return panel_; }

signals:
    // A record was committed (the shift report follows).
    void RecordWritten();

private:
    void Commit(const KitRecord& record);
    void CheckDuplicate(const KitRecord& record);
    void AskCentral(const KitRecord& record);
    void StartSending();
    void StopThreads();
    void UpdatePanel();

    MessageSink messages_;
    std::string dbPath_;
    std::string url_;
    int copy_ = 0;
    RecordStore store_;
    std::unique_ptr<StepRecorder> recorder_;
    std::unique_ptr<RecordSender> sender_;
    std::unique_ptr<TaskThread> lookups_;
    std::shared_ptr<CentralStore> central_; // used only on lookups_' thread
    std::shared_ptr<std::atomic<bool>> preconnectEnds_;
    QLabel* panel_ = nullptr;
    QTimer* panelTimer_ = nullptr;
    std::string lastOpenError_;
    int written_ = 0;
};

} // namespace kelvo
