// In-process speed of the HEX reader on a full-size image, from memory and
// from a file.
#include "firmware/HexImage.h"
#include "firmware/HexText.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Built once, on the first call, through a function-local static, so both benchmarks read
// identical text and generating the image stays outside every timed loop.
const std::string& FullImageText() {
    static const std::string text = kelvo::test::ImageToHex(kelvo::test::PatternImage(0x55800));
    return text;
}

void BM_ReadHexText(benchmark::State& state) {
    const std::string& text = FullImageText();
    std::vector<uint8_t> image(0x55800);
    kelvo::ConfigList config;
    // The image buffer and config list are made once, outside the loop, so each iteration times
    // only the parse of the in-memory text into them.
    for (auto _ : state)
        benchmark::DoNotOptimize(kelvo::ReadHexImageText(text, image.data(), image.size(), config));
    // Throughput counts bytes of HEX text, not image bytes, so the rate reported is text read per
    // second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadHexText)->Unit(benchmark::kMillisecond);

void BM_ReadHexFile(benchmark::State& state) {
    char folder[] = "/tmp/kelvo-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/test.hex";
    // The file is written once before timing; each iteration then reads the same file through
    // HexImage::Read into the buffer allocated just above.
    std::ofstream(path, std::ios::binary) << FullImageText();
    kelvo::HexImage image;
    image.Allocate(0x55800);
    for (auto _ : state)
        benchmark::DoNotOptimize(image.Read(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FullImageText().size()));
    // Runs only after the loop; the mkdtemp failure path above returns before any folder exists.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReadHexFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
