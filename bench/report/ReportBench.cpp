// How long ShowResults takes for large results, and what the JSON export
// costs next to a bare buffered write of the same bytes. The service is the
// scripted fake of tests/support, so its own work is in the figures too.
//
// Run: build/bin/report_bench [repetitions]   (offscreen Qt unless QT_QPA_PLATFORM is set)
// Prints milliseconds (best of the repetitions) and the ratios measured in this run.

#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "platform/forms/Application.h"
#include "platform/locale/CodePage.h"
#include "tests/support/FakeService.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A new result of the fake; it reads the script when it is asked.
ComPtr<IComRecognitionResult> NewResult() {
    ComPtr<IComRecognitionResult> result;
    if (FAILED(Unit1::Connection().Recognizer->Recognize(nullptr, nullptr, result.put())) || !result) {
        std::fputs("the fake gave no result\n", stderr);
        std::exit(1);
    }
    return result;
}

// One report of the current script, in milliseconds.
double TimeOneReport(FakeService& fake) {
    fake.Log().Clear();  // the log would otherwise grow over the runs
    const ComPtr<IComRecognitionResult> result = NewResult();
    const auto start = Clock::now();
    Form1->ShowResults(result.get());
    Form1->ResultMemo->Flush();  // the report counts once it is in the text box
    return MillisecondsSince(start);
}

void UseFieldsAndWarnings(FakeScript& script, int count) {
    script.fields.clear();
    script.warnings.clear();
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        const std::u16string digits(number.begin(), number.end());
        script.fields.push_back({u"Поле " + digits, u"ЗНАЧЕНИЕ ПОЛЯ " + digits});
        script.warnings.push_back({u"Code" + digits, u"Предупреждение номер " + digits});
    }
    script.json = u"{}";
}

// A recognition result as JSON text: ASCII keys and figures, Russian values.
std::u16string JsonText(std::size_t units) {
    const std::u16string record =
        u"{\"surname\": \"ИВАНОВ\", \"givenNames\": \"ИВАН ПЕТРОВИЧ\", \"documentNumber\": \"4509123456\", "
        u"\"issuedBy\": \"ОТДЕЛОМ УФМС РОССИИ ПО Г. МОСКВЕ\", \"confidence\": 0.987, \"valid\": true},\n";
    std::u16string text;
    text.reserve(units + record.size());
    while (text.size() < units) text += record;
    text.resize(units);
    return text;
}

// The text box alone: the lines of a report of `count` fields and as many
// warnings, added after a clear, as the report adds them.
double TimeTextBoxAlone(int count) {
    std::vector<AnsiString> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(WideToAnsi(u"Поле " + std::u16string(u"1234") + u": ЗНАЧЕНИЕ ПОЛЯ"));
    const auto start = Clock::now();
    Form1->ResultMemo->Clear();
    for (int round = 0; round < 2; ++round)
        for (const AnsiString& line : lines) Form1->ResultMemo->AddLine(line);
    Form1->ResultMemo->Flush();
    return MillisecondsSince(start);
}

double TimeBareWrite(const std::string& bytes) {
    const auto start = Clock::now();
    std::FILE* file = std::fopen("BareWrite.json", "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fputs("bare write failed\n", stderr);
        std::exit(1);
    }
    return MillisecondsSince(start);
}

// The least an export of wide text can cost: converted piece by piece into
// one reused buffer that is written out after each piece.
double TimeConvertPiecewiseAndWrite(std::u16string_view text) {
    constexpr std::size_t kPiece = 32 * 1024;  // the text has no surrogate pair to split
    const auto start = Clock::now();
    std::FILE* file = std::fopen("Piecewise.json", "wb");
    AnsiString buffer;
    for (std::size_t position = 0; file != nullptr && position < text.size(); position += kPiece) {
        buffer.clear();
        AppendWideToAnsi(text.substr(position, kPiece), 1251, buffer);
        std::fwrite(buffer.data(), 1, buffer.size(), file);
    }
    if (file == nullptr || std::fclose(file) != 0) {
        std::fputs("piecewise write failed\n", stderr);
        std::exit(1);
    }
    return MillisecondsSince(start);
}

double Best(const std::vector<double>& times) {
    double best = times.front();
    for (double time : times) best = std::min(best, time);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QApplication qt(argc, argv);
    int appArgc = 1;
    char name[] = "report_bench";
    char* appArgv[] = {name, nullptr};
    auto* application = new TApplication(appArgc, appArgv);
    Application->OnException = [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failure: %s\n", e.what());
        }
        std::exit(1);
    };
    Application->Initialize();
    int status = 0;
    const auto folder = std::filesystem::temp_directory_path() / ("report_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    {
        FakeService fake;
        fake.RegisterClassFactory();
        Application->CreateForm(Form1);
        try {
            // The report: time per size, best of the repetitions.
            std::printf("ShowResults, n fields and n warnings (best of %d); the text box alone, 2n lines:\n",
                        repetitions);
            std::vector<double> best;
            for (int count : {1000, 10000, 100000}) {
                UseFieldsAndWarnings(fake.Script(), count);
                std::vector<double> times;
                for (int i = 0; i < repetitions; ++i) times.push_back(TimeOneReport(fake));
                best.push_back(Best(times));
                const std::size_t lines = Form1->ResultMemo->Lines().size();
                std::vector<double> alone;
                for (int i = 0; i < repetitions; ++i) alone.push_back(TimeTextBoxAlone(count));
                std::printf("  %7d  %10.1f ms  (%zu lines)   text box alone %10.1f ms\n", count, best.back(), lines,
                            Best(alone));
            }
            std::printf("  ratio 100000/10000: %.2f (linear: 10, target within 12)\n", best[2] / best[1]);
            std::printf("  100000 fields: %.0f ms (target well under 1000)\n", best[2]);

            // The export of a 50 MB JSON text against a bare buffered write of
            // the same bytes, alternating so that both see the same machine.
            UseFieldsAndWarnings(fake.Script(), 0);
            fake.Script().json = JsonText(50'000'000);
            const std::string bytes = WideToAnsi(*fake.Script().json, 1251);
            std::vector<double> exports, bare, conversions, piecewise;
            for (int i = 0; i < repetitions; ++i) {
                exports.push_back(TimeOneReport(fake));
                bare.push_back(TimeBareWrite(bytes));
                const auto start = Clock::now();
                const std::string converted = WideToAnsi(*fake.Script().json, 1251);
                conversions.push_back(MillisecondsSince(start));
                if (converted != bytes) status = 1;
                piecewise.push_back(TimeConvertPiecewiseAndWrite(*fake.Script().json));
            }
            if (std::filesystem::file_size("RecognizedData.json") != bytes.size()) {
                std::fputs("the export does not hold the text\n", stderr);
                status = 1;
            }
            std::printf("JSON export of %zu bytes (best of %d):\n", bytes.size(), repetitions);
            std::printf("  ShowResults with the export  %8.1f ms\n", Best(exports));
            std::printf("  bare fwrite of the bytes     %8.1f ms\n", Best(bare));
            std::printf("  conversion alone             %8.1f ms\n", Best(conversions));
            std::printf("  piecewise conversion + write %8.1f ms\n", Best(piecewise));
            std::printf("  ratio export/bare write: %.2f (target within 1.5)\n", Best(exports) / Best(bare));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "failure: %s\n", e.what());
            status = 1;
        }
        Application->DestroyForms();
        Unit1::Finalize();
        fake.RevokeAll();
    }
    Application->FinalizeRuntime();
    delete application;
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    return status;
}
