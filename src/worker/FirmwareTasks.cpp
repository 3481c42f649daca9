// Operations of the firmware and stand-memory task codes. They belong to the
// firmware subsystem, which replaces this file; until then each one tells the
// operator plainly that it cannot be done instead of pretending success.
#include "worker/TObdThread.h"

namespace kelvo {

// Every firmware and stand-memory task handler of TObdThread here passes its task to NotAvailable,
// which builds one Russian line naming the task's code and hands it to Report. No handler reads
// the task's arguments, data, path or image, and none of them talks to the stand. The handlers
// cover task codes 0..16 and 19..27 of TaskCode, one method per code.
void TObdThread::NotAvailable(const TASK& task) {
    // std::to_string gives the decimal code, so the operator can tell which request was refused:
    // task 13 (taskReadConfig) ends the line with "(задача 13)".
    Report("Операция недоступна в этой версии программы (задача " + std::to_string(task.code) + ")");
}

void TObdThread::TaskReadFlash(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskWriteFlash(const TASK& task) {
    NotAvailable(task);
}
// The image that QueueStandUpdate copied into the task is not read here, and neither is the
// restart flag it put in a.
void TObdThread::TaskStandUpdate(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskFlashChecksums(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskReadPage(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskApplyUpdate(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskAt25Info(const TASK& task) {
    NotAvailable(task);
}
// Tasks 7..12 carry a firmware file path in task.path; this handler and the five after it leave
// that path unused.
void TObdThread::TaskWriteTestFirmware(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskCompareTestFirmware(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskWriteMainFirmware(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskCompareMainFirmware(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskWriteBootloader(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskCompareBootloader(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskReadConfig(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskWriteEeprom(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskEraseSector(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskReadEeprom(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskDsPicId(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskReadDsPic(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskDsPicConfig(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskEraseDsPic(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskProgramDsPic(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskConfigByte(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskTestImageCs(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskMainImageCs(const TASK& task) {
    NotAvailable(task);
}
void TObdThread::TaskBootImageCs(const TASK& task) {
    NotAvailable(task);
}

} // namespace kelvo
