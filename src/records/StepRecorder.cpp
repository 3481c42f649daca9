/*
 * Turns a stand's state changes into kit records: a programming step ends a programming run and a
 * test step ends a test. Each record is timed from the monotonic moment its start state was seen.
 * The passed test is kept open, so a later IMEI read and label print amend it and hand back the
 * updated record. EnterState must see every state in order for the starts to pair with their ends.
 */
#include "records/StepRecorder.h"

#include "records/IsoTime.h"
#include "records/Uuid.h"
#include "worker/StandVocabulary.h"

#include <cmath>

namespace kelvo {

namespace {

// States 0, 13 and 14 start a programming run; 19 ends it passed and 1 to 12 end it failed. State
// 20 starts a test; 31 ends it passed and 21 to 30 end it failed.
bool StartsProgramming(int state) {
    return state == 0 || state == 13 || state == 14;
}
bool EndsProgramming(int state) {
    return state == 19 || (state >= 1 && state <= 12);
}
bool EndsTest(int state) {
    return state >= 21 && state <= 31;
}
bool ListsFaults(int state) {
    return state >= 24 && state <= 29;
}

} // namespace

// For states 24 to 29, each set bit adds "E" and that sub-test's code, space-separated: mask 0b101
// gives the codes of bits 0 and 2. With no bit set, or in any other state, the result is the
// state's text.
std::string FailureText(int state, uint32_t faultMask) {
    std::string codes;
    if (ListsFaults(state))
        for (int bit = 0; bit < SubTestCount(); ++bit)
            if (faultMask & (1u << bit)) {
                codes += codes.empty() ? "E" : " E";
                codes += SubTestCode(bit);
            }
    return codes.empty() ? StateText(state) : codes;
}

std::string LabelOutcomeText(int printed, const std::vector<std::string>& errors) {
    if (!errors.empty()) {
        std::string text = "failed: ";
        for (size_t i = 0; i < errors.size(); ++i)
            text += (i == 0 ? "" : "; ") + errors[i];
        return text;
    }
    // An empty outcome, when nothing was printed and nothing failed, makes LabelsPrinted leave the
    // record alone.
    return printed > 0 ? "printed" : "";
}

std::string DuplicateImeiLine(const KitRecord& earlier) {
    int64_t ms = 0;
    // A time that cannot be parsed is shown as stored.
    const std::string when = ParseIsoTime(earlier.time, ms) ? DisplayTime(ms) : earlier.time;
    return "Повторный IMEI: " + earlier.imei + " уже проверялся " + when + ", стенд " +
           std::to_string(earlier.stand) + ", НК " + earlier.kit;
}

KitRecord StepRecorder::NewRecord(const StepStatus& status, const char* kind, bool passed, int64_t nowMs,
                                  std::optional<int64_t> startMs, int64_t monotonicMs) const {
    KitRecord r;
    r.id = NewUuid();
    r.time = LocalIsoTime(nowMs);
    r.kind = kind;
    r.result = passed ? kResultPassed : kResultFailed;
    r.state = status.state;
    // failures stays empty on a pass.
    r.failures = passed ? std::string() : FailureText(status.state, status.faultMask);
    if (startMs)
        r.durationS = std::round(static_cast<double>(monotonicMs - *startMs) / 100.0) / 10.0;
    r.stand = status.stand;
    r.standVersion = status.standVersion;
    r.copy = copy_;
    r.host = host_;
    r.currentMa = status.current;
    r.current0Ma = status.current0;
    return r;
}

std::optional<KitRecord> StepRecorder::EnterState(const StepStatus& status, int64_t nowMs,
                                                  int64_t monotonicMs) {
    const int s = status.state;
    // The state the stand is in when this program starts watching was
    // reached before: the run that saw it recorded it (a restart in a final
    // state must not record that step twice). A step whose end comes later
    // counts, its start seen or not.
    const bool first = !watching_;
    watching_ = true;
    if (first && (EndsProgramming(s) || EndsTest(s)))
        return std::nullopt;
    if (StartsProgramming(s)) {
        programStart_ = monotonicMs;
        return std::nullopt;
    }
    if (s == 20) {
        testStart_ = monotonicMs;
        // A new test drops the previous board's record, so its IMEI or labels cannot land on the
        // wrong board.
        openTest_.reset();
        return std::nullopt;
    }
    if (EndsProgramming(s)) {
        KitRecord r = NewRecord(status, kKindProgram, s == 19, nowMs, programStart_, monotonicMs);
        programStart_.reset();
        return r;
    }
    if (EndsTest(s)) {
        KitRecord r = NewRecord(status, kKindTest, s == 31, nowMs, testStart_, monotonicMs);
        testStart_.reset();
        // Only a passed test stays open for the IMEI and the labels.
        if (s == 31)
            openTest_ = r;
        else
            openTest_.reset();
        return r;
    }
    return std::nullopt;
}

std::optional<KitRecord> StepRecorder::ImeiRead(const std::string& imei) {
    if (!openTest_)
        return std::nullopt;
    openTest_->imei = imei;
    // The amended copy keeps the same id, so the caller can write it over the earlier record.
    return openTest_;
}

std::optional<KitRecord> StepRecorder::LabelsPrinted(const std::string& imei, const std::string& kit,
                                                     const std::string& outcome) {
    // The labels must be for the IMEI already read into the open test, so a print for another
    // board changes nothing.
    if (!openTest_ || outcome.empty() || openTest_->imei.empty() || openTest_->imei != imei)
        return std::nullopt;
    openTest_->kit = kit;
    openTest_->label = outcome;
    return openTest_;
}

} // namespace kelvo
