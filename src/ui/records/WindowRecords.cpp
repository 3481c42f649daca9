#include "ui/records/WindowRecords.h"

#include "records/HidePasswords.h"
#include "records/HostName.h"
#include "records/IsoTime.h"
#include "ui/records/TFormRecordsSetup.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <chrono>

namespace kelvo {

namespace {

int64_t MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

WindowRecords::WindowRecords(QStatusBar* statusBar, MessageSink messages, QObject* parent)
    : QObject(parent), messages_(std::move(messages)) {
    panel_ = new QLabel(statusBar);
    panel_->setObjectName("StatusPanelRecords");
    panel_->setMinimumWidth(190);
    statusBar->addWidget(panel_);
    panel_->hide();
    panelTimer_ = new QTimer(this);
    panelTimer_->setInterval(500);
    connect(panelTimer_, &QTimer::timeout, this, &WindowRecords::UpdatePanel);
}

// The threads end before the object does: none of their answers can reach
// it afterwards (queued ones are dropped with it).
WindowRecords::~WindowRecords() {
    StopThreads();
}

// Every wait on those threads (the network, a host-name lookup, another
// copy's lock) ends within a slice of 20 ms once told to: both are told at
// once, then joined, so the window waits far less than 100 ms.
void WindowRecords::StopThreads() {
    if (preconnectEnds_)
        *preconnectEnds_ = true;
    if (lookups_)
        lookups_->RequestStop();
    if (sender_)
        sender_->RequestStop();
    lookups_.reset();
    sender_.reset();
}

void WindowRecords::Open(const std::string& dataDir, int copy, const std::string& url) {
    // A Kelvo.db that is not ours is left as it is; told once, here.
    const RecordsFile file = ChooseRecordsFile(dataDir);
    dbPath_ = file.path;
    if (!file.notice.empty())
        messages_(file.notice, true);
    url_ = url;
    copy_ = copy;
    recorder_ = std::make_unique<StepRecorder>(copy, ThisHostName());
    std::string error;
    if (store_.Open(dbPath_, true, &error))
        store_.LeaveCheckpoints();
    else
        messages_("База записей испытаний не открыта: " + error, true);
    StartSending();
    panelTimer_->start();
}

void WindowRecords::SetUrl(const std::string& url) {
    if (url == url_)
        return;
    url_ = url;
    StartSending();
}

void WindowRecords::StartSending() {
    StopThreads();
    sender_ = std::make_unique<RecordSender>(dbPath_, url_, copy_);
    central_ = std::make_shared<CentralStore>(url_);
    lookups_ = std::make_unique<TaskThread>();
    central_->SetCancel(lookups_->Stopping());
    if (!url_.empty()) {
        // Connected ahead, so that the first IMEI's question has its whole
        // time for the answer. An IMEI's question does not queue behind it:
        // it ends this attempt and connects within its own time.
        preconnectEnds_ = std::make_shared<std::atomic<bool>>(false);
        lookups_->Post([central = central_, ends = preconnectEnds_, stopping = lookups_->Stopping()] {
            central->SetCancel(ends.get());
            central->Ready(PgDeadline(5000), nullptr);
            central->SetCancel(stopping);
        });
    }
    UpdatePanel();
}

void WindowRecords::EnterState(const StepStatus& status) {
    if (const auto record = recorder_->EnterState(status, NowMs(), MonotonicMs()))
        Commit(*record);
}

void WindowRecords::ImeiRead(const std::string& imei) {
    const auto record = recorder_->ImeiRead(imei);
    if (!record)
        return;
    Commit(*record);
    CheckDuplicate(*record);
}

void WindowRecords::LabelsPrinted(const std::string& imei, const std::string& kit, int printed,
                                  const std::vector<std::string>& errors) {
    if (const auto record = recorder_->LabelsPrinted(imei, kit, LabelOutcomeText(printed, errors)))
        Commit(*record);
}

// A database that failed to open (another copy held it too long, a full
// disk) is tried again with the next record.
void WindowRecords::Commit(const KitRecord& record) {
    std::string error;
    if (!store_.IsOpen()) {
        if (!store_.Open(dbPath_, true, &error)) {
            messages_("Запись испытания не сохранена: " + error, true);
            return;
        }
        store_.LeaveCheckpoints();
    }
    if (!store_.Write(record, &error)) {
        messages_("Запись испытания не сохранена: " + error, true);
        return;
    }
    ++written_;
    if (sender_)
        sender_->Notify();
    emit RecordWritten();
}

// This PC answers at once; the factory database only when this PC knows
// nothing, and only if it answers in time.
void WindowRecords::CheckDuplicate(const KitRecord& record) {
    std::optional<KitRecord> earlier;
    std::string error;
    if (store_.IsOpen() && store_.LastTestWithImei(record.imei, record.id, earlier, &error) && earlier) {
        messages_(DuplicateImeiLine(*earlier), true);
        return;
    }
    if (!url_.empty())
        AskCentral(record);
}

void WindowRecords::AskCentral(const KitRecord& record) {
    if (preconnectEnds_)
        *preconnectEnds_ = true;
    const auto deadline = PgDeadline(kCentralLookupMs);
    lookups_->Post([this, central = central_, imei = record.imei, id = record.id, deadline] {
        std::optional<KitRecord> earlier;
        if (!central->LastTestWithImei(imei, id, deadline, earlier, nullptr) || !earlier)
            return;
        // An answer that came too late is dropped: the window went on.
        if (PgClock::now() > deadline)
            return;
        QMetaObject::invokeMethod(
            this, [this, line = DuplicateImeiLine(*earlier)] { messages_(line, true); },
            Qt::QueuedConnection);
    });
}

RecordSender::Status WindowRecords::SenderStatus() const {
    return sender_ ? sender_->GetStatus() : RecordSender::Status{};
}

void WindowRecords::UpdatePanel() {
    panel_->setVisible(!url_.empty());
    if (url_.empty())
        return;
    const RecordSender::Status s = SenderStatus();
    const QString text =
        s.counted ? QString("Ожидают отправки: %1").arg(s.waiting) : QString("Ожидают отправки: …");
    if (panel_->text() != text)
        panel_->setText(text);
    const bool down = s.waiting > 0 && !s.reached && !s.error.empty();
    const QString style = down ? "QLabel { color: #B00000; }" : QString();
    if (panel_->styleSheet() != style)
        panel_->setStyleSheet(style);
    QString tip = down ? QString::fromStdString("Сервер записей недоступен: " + HidePasswords(s.error))
                       : QString("Записи испытаний, ещё не отправленные на сервер");
    if (s.rejected > 0)
        tip += "\n" + RejectedText(s.rejected);
    if (panel_->toolTip() != tip)
        panel_->setToolTip(tip);
}

} // namespace kelvo
