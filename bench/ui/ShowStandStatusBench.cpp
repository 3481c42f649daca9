// ShowStandStatus with the graph shown and PointCount 10 000, once the series
// is full: the record alone, and the record with the repaint that follows.
// Runs on Qt's offscreen platform unless another is set.
#include "StandSimulator.h"
#include "settings/DataFolder.h"
#include "settings/Settings.h"
#include "support/TempDir.h"
#include "ui/StatusRecords.h"
#include "ui/main/TFormObdTest.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace kelvo {
namespace {} // namespace

// One window for all runs: a quiet stand on loopback, a full graph.
struct Bench {
    Bench() {
        SimOptions options;
        options.port = 0;
        sim = std::make_unique<StandSimulator>(options);
        std::string error;
        sim->Start(&error);
        SetDataDir(dir.Path());
        SetInstanceNumber(0);
        {
            TFastIniFile ini(dir.File("Kelvo.ini"));
            WriteBool(ini, Keys::UseTcp, true);
            WriteText(ini, Keys::TcpAdr, "127.0.0.1");
            WriteInt(ini, Keys::TcpPort, sim->Port());
            WriteInt(ini, Keys::PointCount, 10000);
            WriteBool(ini, Keys::PanelGraph, true);
            ini.Save();
        }
        window = std::make_unique<TFormObdTest>();
        window->show();
        QApplication::processEvents();
        for (int i = 0; i <= 10000; ++i)
            window->ShowStandStatus(test::MakeStatus(20, 3 + i % 8, static_cast<uint16_t>(50 + i % 200)));
        QApplication::processEvents();
    }
    ~Bench() {
        window->close();
        window.reset();
        sim->Stop();
    }
    test::TempDir dir;
    std::unique_ptr<StandSimulator> sim;
    std::unique_ptr<TFormObdTest> window;
};

// Destroyed by main, before the application.
std::unique_ptr<Bench> shared;

namespace {

Bench& Shared() {
    if (!shared)
        shared = std::make_unique<Bench>();
    return *shared;
}

void BM_ShowStandStatus(benchmark::State& state) {
    TFormObdTest& w = *Shared().window;
    int i = 0;
    for (auto _ : state) {
        w.ShowStandStatus(test::MakeStatus(20, 3 + i % 8, static_cast<uint16_t>(50 + i % 200)));
        ++i;
    }
    state.counters["points"] = w.GraphPointCount();
}
BENCHMARK(BM_ShowStandStatus)->Unit(benchmark::kMillisecond);

void BM_ShowStandStatusAndRepaint(benchmark::State& state) {
    TFormObdTest& w = *Shared().window;
    int i = 0;
    for (auto _ : state) {
        w.ShowStandStatus(test::MakeStatus(20, 3 + i % 8, static_cast<uint16_t>(50 + i % 200)));
        w.repaint();
        QApplication::processEvents();
        ++i;
    }
    state.counters["points"] = w.GraphPointCount();
}
BENCHMARK(BM_ShowStandStatusAndRepaint)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvo

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kelvo::shared.reset(); // the window goes before the application
    return 0;
}
