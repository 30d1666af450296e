// Throughput of the code-page conversions on 50 MB texts, next to a buffered
// write of the same bytes to a file: the report's JSON is converted and then
// written, and the conversion should cost well under the write.
//
// Run: build/bin/locale_bench   (figures are MB/s of the 8-bit side)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/locale/CodePage.h"

namespace {

constexpr std::size_t kTextUnits = 50'000'000;

// A recognition result as JSON: ASCII keys and figures, Russian values.
std::u16string JsonLikeText() {
    const std::u16string record =
        u"{\"surname\": \"ИВАНОВ\", \"givenNames\": \"ИВАН ПЕТРОВИЧ\", \"documentNumber\": \"4509123456\", "
        u"\"issuedBy\": \"ОТДЕЛОМ УФМС РОССИИ ПО Г. МОСКВЕ\", \"confidence\": 0.987, \"valid\": true},\n";
    std::u16string text;
    text.reserve(kTextUnits + record.size());
    while (text.size() < kTextUnits) text += record;
    text.resize(kTextUnits);
    return text;
}

// Russian prose: the worst case, nearly every character goes through ICU.
std::u16string CyrillicText() {
    const std::u16string sentence = u"Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    std::u16string text;
    text.reserve(kTextUnits + sentence.size());
    while (text.size() < kTextUnits) text += sentence;
    text.resize(kTextUnits);
    return text;
}

const std::u16string& Text(int kind) {
    static const std::u16string json = JsonLikeText();
    static const std::u16string cyrillic = CyrillicText();
    return kind == 0 ? json : cyrillic;
}

const char* KindName(int kind) { return kind == 0 ? "json" : "cyrillic"; }

void WideToAnsiBench(benchmark::State& state) {
    const auto codePage = static_cast<unsigned>(state.range(0));
    const std::u16string& wide = Text(static_cast<int>(state.range(1)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        AnsiString ansi = WideToAnsi(wide, codePage);
        bytes = ansi.size();
        benchmark::DoNotOptimize(ansi.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetLabel(KindName(static_cast<int>(state.range(1))));
}

void AnsiToWideBench(benchmark::State& state) {
    const auto codePage = static_cast<unsigned>(state.range(0));
    const AnsiString ansi = WideToAnsi(Text(static_cast<int>(state.range(1))), codePage);
    for (auto _ : state) {
        WideString wide = AnsiToWide(ansi, codePage);
        benchmark::DoNotOptimize(wide.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ansi.size()));
    state.SetLabel(KindName(static_cast<int>(state.range(1))));
}

std::filesystem::path OutputPath() { return std::filesystem::temp_directory_path() / "locale_bench.out"; }

void WriteFile(const AnsiString& bytes) {
    std::FILE* file = std::fopen(OutputPath().c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The baseline: a buffered write of bytes already in 1251.
void BufferedWriteBench(benchmark::State& state) {
    const AnsiString ansi = WideToAnsi(Text(static_cast<int>(state.range(0))), 1251);
    for (auto _ : state) WriteFile(ansi);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(ansi.size()));
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
    std::filesystem::remove(OutputPath());
}

// What the report does: convert to 1251, then the same buffered write.
void ConvertAndWriteBench(benchmark::State& state) {
    const std::u16string& wide = Text(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const AnsiString ansi = WideToAnsi(wide, 1251);
        bytes = ansi.size();
        WriteFile(ansi);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
    std::filesystem::remove(OutputPath());
}

// The same, converting 64 K units at a time into one reused buffer, as a
// text-file writer can: no 50 MB result to allocate, and each piece is still
// in the cache when it is written.
void ChunkedConvertAndWriteBench(benchmark::State& state) {
    const std::u16string& wide = Text(static_cast<int>(state.range(0)));
    constexpr std::size_t kPiece = 64 * 1024;
    std::size_t bytes = 0;
    AnsiString buffer;
    for (auto _ : state) {
        bytes = 0;
        std::FILE* file = std::fopen(OutputPath().c_str(), "wb");
        if (file == nullptr) break;
        for (std::size_t start = 0; start < wide.size();) {
            std::size_t length = std::min(kPiece, wide.size() - start);
            // Never end a piece on the first half of a surrogate pair.
            if (start + length < wide.size() && wide[start + length - 1] >= 0xD800 &&
                wide[start + length - 1] <= 0xDBFF) {
                --length;
            }
            buffer.clear();
            AppendWideToAnsi(std::u16string_view(wide).substr(start, length), 1251, buffer);
            std::fwrite(buffer.data(), 1, buffer.size(), file);
            bytes += buffer.size();
            start += length;
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
    std::filesystem::remove(OutputPath());
}

}  // namespace

BENCHMARK(WideToAnsiBench)->ArgsProduct({{1251, 65001}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(AnsiToWideBench)->ArgsProduct({{1251, 65001}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BufferedWriteBench)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConvertAndWriteBench)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChunkedConvertAndWriteBench)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
