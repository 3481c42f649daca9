// How long a label takes from template text to printed page: reading the
// template, rendering it at thermal printer resolutions, reading its barcode
// back (the check before printing), and a whole print to a PDF file. The
// whole automatic print, from a passed board's IMEI to the job handed to
// CUPS, is bench/ui/print_after_imei_bench.
#include "labels/engine/DefaultLayout.h"
#include "labels/engine/Fr3Reader.h"
#include "labels/engine/Fr3Writer.h"
#include "labels/engine/LabelPrinting.h"
#include "labels/engine/LabelRenderer.h"
#include "labels/engine/LabelVerifier.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

kelvo::LabelValues Values() {
    kelvo::LabelValues v;
    v.imei = "356938035643809";
    v.kitNumber = "000041";
    v.year = 2026;
    v.month = 1;
    v.day = 1;
    return v;
}

kelvo::LabelLayout FilledDefault() {
    kelvo::LabelLayout l = kelvo::DefaultLabelLayout();
    l.FindObject("BarCode")->text = Values().imei;
    return l;
}

void BM_ReadTemplate(benchmark::State& state) {
    const std::string text = kelvo::LayoutToFr3(kelvo::DefaultLabelLayout());
    for (auto _ : state) {
        kelvo::LabelLayout l;
        benchmark::DoNotOptimize(kelvo::ParseFr3(text, &l, nullptr));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTemplate);

void BM_RenderLabel(benchmark::State& state) {
    const kelvo::LabelLayout l = FilledDefault();
    const kelvo::LabelValues v = Values();
    for (auto _ : state)
        benchmark::DoNotOptimize(kelvo::RenderLabelImage(l, v, static_cast<double>(state.range(0))));
}
BENCHMARK(BM_RenderLabel)->Arg(203)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// Drawing the label in memory and reading its barcode back with zbar.
void BM_CheckLabel(benchmark::State& state) {
    const kelvo::LabelLayout l = FilledDefault();
    const kelvo::LabelValues v = Values();
    for (auto _ : state) {
        kelvo::LabelRenderReport report;
        const QImage image = kelvo::RenderLabelImage(l, v, static_cast<double>(state.range(0)), &report);
        std::string reason;
        if (!kelvo::VerifyBarcodes(image, report.barcodes, &reason))
            state.SkipWithError(reason.c_str());
    }
}
BENCHMARK(BM_CheckLabel)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_PrintLabelToPdf(benchmark::State& state) {
    QTemporaryDir dir;
    const kelvo::LabelLayout l = FilledDefault();
    const kelvo::LabelValues v = Values();
    const std::string printer = "pdf:" + dir.path().toStdString();
    kelvo::LabelPrintOptions options;
    options.pdfDpi = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const kelvo::LabelPrintResult r = kelvo::PrintLabel(l, v, printer, "bench", options);
        if (!r.printed)
            state.SkipWithError("print failed");
        state.PauseTiming();
        std::remove(r.outputFile.c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrintLabelToPdf)->Arg(203)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
