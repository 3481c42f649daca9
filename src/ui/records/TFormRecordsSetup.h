#pragma once
// The factory database of the kit records: its connection string, a check
// that it answers, and how many records wait for it. The check runs on a
// thread of its own, so an unreachable server never freezes the dialog.
#include "records/RecordSender.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kelvo {

class TaskThread;

// "Отклонены сервером: N" with what to do about them.
QString RejectedText(int64_t count);

class TFormRecordsSetup : public QDialog {
    Q_OBJECT
public:
    // status: the sender's state now, for the waiting count.
    TFormRecordsSetup(QWidget* owner, const std::string& url, std::function<RecordSender::Status()> status);
    ~TFormRecordsSetup() override;

    std::string Url() const;
    // Connection checks started and not yet answered.
    bool Checking() const { return checking_; }

    QLineEdit* EditUrl = nullptr;
    QPushButton* ButtonTest = nullptr;
    QLabel* LabelTest = nullptr;
    QLabel* LabelWaiting = nullptr;
    QLabel* LabelRejected = nullptr;
    QPushButton* ButtonOk = nullptr;
    QPushButton* ButtonCancel = nullptr;

public slots:
    void ButtonTestClick();

private:
    void ShowWaiting();
    void ShowCheck(bool ok, const std::string& error);

    std::string url_; // as set, password included; the field shows it hidden
    std::function<RecordSender::Status()> status_;
    std::unique_ptr<TaskThread> checks_;
    QTimer* timer_ = nullptr;
    bool checking_ = false;
};

} // namespace kelvo
