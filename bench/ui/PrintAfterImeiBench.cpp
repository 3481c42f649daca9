// From the IMEI of a passed board shown in the main window to its label
// handed to CUPS, with the default template on a cups-pdf queue whose driver
// declares 203 or 300 dpi (scripts/start-cups.sh adds them), the check
// before printing on or off:
//   BM_PrintLabels  the print list: template opened and filled, printer
//                   chosen, label drawn, read back and handed to CUPS (what
//                   follows the IMEI's showing until the job is in CUPS)
//   BM_ShowImei     the worker's whole call: the IMEI shown, logged and
//                   stored, the label printed as above, and then the kit
//                   number saved to the settings file
// Each label is timed alone: the next starts once CUPS has finished the last,
// as on a line that prints a label every few seconds. Figures per label:
// the mean (Time), the median and the slowest.
#include "StandSimulator.h"
#include "labels/LABEL_REPORT_LIST.h"
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/Fr3Writer.h"
#include "labels/engine/LabelPrinting.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "ui/labels/PrintLabels.h"
#include "ui/main/TFormObdTest.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>

#include <benchmark/benchmark.h>
#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <unistd.h>

namespace kelvo {
namespace {

int ActiveJobs(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(n, jobs);
    return n;
}

// The folder cups-pdf writes into: "${HOME}/PDF" unless configured otherwise.
void RemovePdfs(const std::string& token) {
    QDir folder(QDir::home().filePath("PDF"));
    for (const QString& f : folder.entryList({"*" + QString::fromStdString(token) + "*"}, QDir::Files))
        folder.remove(f);
}

// One main window on a quiet simulated stand, printing to queue.
struct Line {
    Line(const std::string& queue, bool verify) {
        SimOptions options;
        options.port = 0;
        sim = std::make_unique<StandSimulator>(options);
        std::string error;
        sim->Start(&error);
        SetDataDir(dir.Path());
        SetInstanceNumber(0);
        token = "kelvobench" + std::to_string(::getpid());
        const std::string file = dir.File(token + ".fr3");
        WriteFr3File(file, DefaultLabelLayout(), &error);
        LABEL_REPORT_LIST list;
        list.SetEntry(file, queue);
        list.SaveTo(dir.File(kReportsFileName));
        {
            TFastIniFile ini(dir.File("Kelvo.ini"));
            WriteBool(ini, Keys::UseTcp, true);
            WriteText(ini, Keys::TcpAdr, "127.0.0.1");
            WriteInt(ini, Keys::TcpPort, sim->Port());
            WriteBool(ini, Keys::AutoPrint, true);
            WriteBool(ini, Keys::VerifyLabels, verify);
            ini.Save();
        }
        window = std::make_unique<TFormObdTest>();
        window->show();
        QApplication::processEvents();
        window->PrintPending = true;
    }
    ~Line() {
        window->close();
        window.reset();
        sim->Stop();
        RemovePdfs(token);
    }
    test::TempDir dir;
    std::unique_ptr<StandSimulator> sim;
    std::unique_ptr<TFormObdTest> window;
    std::string token;
};

// Runs label once per iteration on a line printing to the queue of the
// benchmark's first argument, with the check as its second.
template <class Label>
void TimeLabels(benchmark::State& state, Label label) {
    const std::string queue = "KelvoPDF" + std::to_string(state.range(0));
    const std::vector<std::string> printers = InstalledPrinters();
    if (std::find(printers.begin(), printers.end(), queue) == printers.end()) {
        state.SkipWithError(("no CUPS queue " + queue + " (scripts/start-cups.sh)").c_str());
        return;
    }
    Line line(queue, state.range(1) != 0);
    std::vector<double> ms;
    uint64_t imei = 356938035643809;
    for (auto _ : state) {
        const std::string text = std::to_string(imei++);
        const auto start = std::chrono::steady_clock::now();
        const bool printed = label(line, text);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000);
        if (!printed)
            state.SkipWithError("a label was not printed");
        test::WaitUntil([&] { return ActiveJobs(queue) == 0; }, std::chrono::seconds(60));
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["max_ms"] = ms.back();
    }
}

void BM_PrintLabels(benchmark::State& state) {
    TimeLabels(state,
               [](Line&, const std::string& imei) { return PrintLabels(imei, "000041").printed == 1; });
}

void BM_ShowImei(benchmark::State& state) {
    TimeLabels(state, [](Line& line, const std::string& imei) {
        const int before = line.window->GetNComp();
        line.window->ShowImei(imei);
        const QListWidget* messages = line.window->ListBoxMsg;
        return line.window->GetNComp() == before + 1 &&
               !messages->item(messages->count() - 1)->text().contains("не напечатана");
    });
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dpi", "check"})
        ->Args({203, 1})
        ->Args({300, 1})
        ->Args({203, 0})
        ->Args({300, 0})
        ->Iterations(30)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PrintLabels)->Apply(Cases);
BENCHMARK(BM_ShowImei)->Apply(Cases);

} // namespace
} // namespace kelvo

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
