/*
 * Lets the operator edit the records server's connection string and check it. The field shows the
 * string with its password hidden, and Url() puts the stored password back. A 500 ms timer asks
 * the status_ callback for the waiting and rejected counts. The test button hands a connect and a
 * "SELECT 1" to the checks_ thread, whose answer comes back to ShowCheck through a queued call on
 * the dialog's thread. checking_ is true from the click until that answer arrives.
 */
#include "ui/records/TFormRecordsSetup.h"

#include "records/HidePasswords.h"
#include "records/PgConnection.h"
#include "records/TaskThread.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvo {

namespace {

// One deadline built from this covers both the connect and the query, so a check takes at most
// about five seconds in all.
constexpr int kCheckMs = 5000;

} // namespace

// Shows the rejected count along with the command-line steps for reading and retrying those
// records.
QString RejectedText(int64_t count) {
    return QString("Отклонены сервером: %1 (причины: kelvo-cli records --rejected; после исправления на "
                   "сервере: kelvo-cli records --retry-rejected)")
        .arg(count);
}

TFormRecordsSetup::TFormRecordsSetup(QWidget* owner, const std::string& url,
                                     std::function<RecordSender::Status()> status)
    : QDialog(owner), url_(url), status_(std::move(status)), checks_(std::make_unique<TaskThread>()) {
    setObjectName("FormRecordsSetup");
    setWindowTitle("Сервер записей испытаний");
    resize(560, 220);

    auto* hint =
        new QLabel("Записи испытаний всегда хранятся на этом ПК (Kelvo.db). Чтобы собирать их со всех "
                   "стендов, укажите базу PostgreSQL; пустая строка — без сервера.",
                   this);
    hint->setWordWrap(true);
    // The password stays off the screen; "***" left in place keeps it.
    EditUrl = new QLineEdit(QString::fromStdString(HidePasswords(url)), this);
    EditUrl->setObjectName("EditUrl");
    EditUrl->setPlaceholderText("postgresql://kelvo@db-host/kelvo");
    EditUrl->setClearButtonEnabled(true);
    ButtonTest = new QPushButton("Проверить соединение", this);
    ButtonTest->setObjectName("ButtonTest");
    connect(ButtonTest, &QPushButton::clicked, this, &TFormRecordsSetup::ButtonTestClick);
    LabelTest = new QLabel(this);
    LabelTest->setObjectName("LabelTest");
    LabelTest->setWordWrap(true);
    LabelWaiting = new QLabel(this);
    LabelWaiting->setObjectName("LabelWaiting");
    LabelRejected = new QLabel(this);
    LabelRejected->setObjectName("LabelRejected");
    LabelRejected->setWordWrap(true);
    LabelRejected->setStyleSheet("QLabel { color: #B00000; }");
    // Stays hidden until ShowWaiting sees at least one rejected record.
    LabelRejected->hide();

    ButtonOk = new QPushButton("OK", this);
    ButtonOk->setObjectName("ButtonOk");
    ButtonOk->setDefault(true);
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    ButtonCancel = new QPushButton("Отмена", this);
    ButtonCancel->setObjectName("ButtonCancel");
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Адрес базы (libpq):", this), 0, 0);
    grid->addWidget(EditUrl, 0, 1);
    grid->addWidget(ButtonTest, 1, 0);
    grid->addWidget(LabelTest, 1, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LabelWaiting);
    buttons->addStretch();
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addLayout(grid);
    layout->addWidget(LabelRejected);
    layout->addStretch();
    layout->addLayout(buttons);

    // The direct ShowWaiting call fills the labels at once instead of after the first 500 ms tick.
    timer_ = new QTimer(this);
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, &TFormRecordsSetup::ShowWaiting);
    timer_->start();
    ShowWaiting();
}

// A check still running ends before the dialog does.
TFormRecordsSetup::~TFormRecordsSetup() {
    checks_.reset();
}

std::string TFormRecordsSetup::Url() const {
    // The trimmed text and url_ both go to RestorePassword, so leaving the hidden "***" in place
    // keeps the stored password.
    return RestorePassword(EditUrl->text().trimmed().toStdString(), url_);
}

void TFormRecordsSetup::ShowWaiting() {
    // Without a callback a default-constructed Status is shown.
    const RecordSender::Status s = status_ ? status_() : RecordSender::Status{};
    // Without a server the records still wait: a server set later gets them all.
    const QString count = s.counted ? QString::number(s.waiting) : QString("…");
    LabelWaiting->setText("Ожидают отправки: " + count +
                          (EditUrl->text().trimmed().isEmpty() ? " (сервер не задан)" : ""));
    LabelRejected->setVisible(s.rejected > 0);
    if (s.rejected > 0)
        LabelRejected->setText(RejectedText(s.rejected));
}

void TFormRecordsSetup::ButtonTestClick() {
    // An empty address fails at once, and no thread work starts.
    const std::string url = Url();
    if (url.empty()) {
        ShowCheck(false, "адрес не указан");
        return;
    }
    checking_ = true;
    // The disabled button keeps a click from starting a second check while one runs; ShowCheck
    // enables it again.
    ButtonTest->setEnabled(false);
    LabelTest->setStyleSheet(QString());
    LabelTest->setText("Соединение…");
    // Only asks the server for an answer: creating the table is the
    // sender's work, once the address is taken.
    checks_->Post([this, url, stopping = checks_->Stopping()] {
        PgConnection connection;
        connection.SetCancel(stopping);
        std::string error;
        const auto deadline = PgDeadline(kCheckMs);
        // Exec runs only if Connect succeeds, so error holds the message of whichever step failed.
        const bool ok =
            connection.Connect(url, deadline, &error) && connection.Exec("SELECT 1", deadline, &error);
        // The result goes back as a queued call, so ShowCheck touches the widgets on the dialog's
        // thread.
        QMetaObject::invokeMethod(
            this, [this, ok, error] { ShowCheck(ok, error); }, Qt::QueuedConnection);
    });
}

void TFormRecordsSetup::ShowCheck(bool ok, const std::string& error) {
    checking_ = false;
    ButtonTest->setEnabled(true);
    LabelTest->setText(ok ? QString("Соединение установлено")
                          : QString::fromStdString("Нет соединения: " + HidePasswords(error)));
    LabelTest->setStyleSheet(ok ? "QLabel { color: #1B7F2A; }" : "QLabel { color: #B00000; }");
}

} // namespace kelvo
