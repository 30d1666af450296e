#pragma once
// FlowFixture: ProgramFixture with what the tests of the three flows and of
// the report share. Start() runs start-up and takes the counts a click must
// come back to; the calls, the text box as the user sees it and the files of
// the current directory are read in the terms the tests compare. The tables of
// faulty steps share the injection of the fault and the check of its report.

#include <QTextBlock>
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/app/ProgramFixture.h"

namespace flow_testing {

using Lines = std::vector<std::u16string>;

inline constexpr const char* kExportName = "RecognizedData.json";

// How an injected step goes wrong: it fails (E_FAIL, kStepFailure), or it
// succeeds without handing out the object it should.
enum class Fault { Fails, ReturnsNull };

inline const std::u16string kStepFailure = u"Сбой шага";

// Text the user typed into the text box before the click.
inline const std::u16string kTypedText = u"набрано";

// The member of a log entry, as the script names it:
// "Scanner.Scan(ScanRequest#3)" -> "Scanner.Scan", "ScanSettings.Resolution=300" -> "ScanSettings.Resolution".
inline std::string MemberOf(std::string_view entry) {
    const auto end = entry.find_first_of("(=");
    return std::string(entry.substr(0, end));
}

// The calls up to and including the nth (from 1) of `member`; all of them
// when there are fewer.
inline CallList CallsUpTo(const CallList& calls, std::string_view member, int nth) {
    int seen = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (MemberOf(calls[i]) == member && ++seen == nth)
            return CallList(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(i + 1));
    ADD_FAILURE() << "no call " << nth << " of " << member;
    return calls;
}

inline CallList Joined(CallList first, const CallList& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The first four calls of both recognition flows, in the process's run `run`
// of flows that each make one preset and one settings object.
inline CallList SettingsCalls(int run = 1) {
    const std::string n = std::to_string(run);
    return {"TescaroService.PresetCatalog", "PresetCatalog.Group", "PresetGroup.Preset",
            "SettingsFactory.CreateRecognitionSettings(Preset#" + n + ")"};
}

// The file flow's six calls before the report, in the process's run `run` of it.
inline CallList FileFlowCalls(const std::string& quotedPath = "\"RussianPassport.jpg\"", int run = 1) {
    const std::string n = std::to_string(run);
    return Joined(SettingsCalls(run), {"ImageLoader.LoadFromFile(" + quotedPath + ")",
                                       "Recognizer.Recognize(Image#" + n + ", RecognitionSettings#" + n + ")"});
}

// The calls of a complete report of `fields` fields and `warnings` warnings
// (the same count at both requests), the process's report number `run`.
inline CallList ReportCalls(int fields, int warnings, int run = 1) {
    const std::string n = std::to_string(run);
    CallList calls{"RecognitionResult.Data", "RecognizedData.Fields", "RecognitionResult.Diagnostics",
                   "RecognizedFieldCollection.Count"};
    for (int i = 0; i < fields; ++i) {
        calls.push_back("RecognizedFieldCollection.Item(" + std::to_string(i) + ")");
        calls.push_back("RecognizedField.Name");
        calls.push_back("RecognizedField.Value");
    }
    calls.insert(calls.end(),
                 {"RecognitionDiagnostics.Status", "RecognitionStatus.Name", "RecognitionDiagnostics.Message",
                  "RecognitionDiagnostics.ElapsedTime", "RecognitionDiagnostics.AllocatedMemory",
                  "RecognitionDiagnostics.Warnings", "RecognitionWarningCollection.Count"});
    if (warnings > 0) {
        calls.insert(calls.end(), {"RecognitionDiagnostics.Warnings", "RecognitionWarningCollection.Count"});
        for (int j = 0; j < warnings; ++j) {
            calls.push_back("RecognitionDiagnostics.Warnings");
            calls.push_back("RecognitionWarningCollection.Item(" + std::to_string(j) + ")");
            calls.insert(calls.end(), {"RecognitionWarning.Code", "WarningCode.Name", "RecognitionWarning.Message"});
        }
    }
    calls.insert(calls.end(),
                 {"TescaroService.JsonSerializer", "JsonSerializer.Options", "JsonOptions.Second",
                  "TescaroService.JsonSerializer", "JsonSerializer.Formats", "JsonFormats.Second",
                  "RecognitionResult.FullData", "TescaroService.JsonSerializer",
                  "JsonSerializer.Serialize(FullData#" + n + ", JsonFormat#" + n + ", JsonOption#" + n + ")"});
    return calls;
}

inline const std::u16string kClosingLine =
    u"Полные данные о распознавании в формате JSON находятся в файле: RecognizedData.json";

inline std::u16string Text(const FakeText& text) { return text.value_or(u""); }

// The complete report of what `script` answers, as the window shows it (all
// of it in Windows-1251, so a test script keeps to that page).
inline Lines ReportOf(const FakeScript& script) {
    Lines lines{u"*** Распознанные данные ***"};
    for (const auto& field : script.fields) lines.push_back(Text(field.name) + u": " + Text(field.value));
    lines.insert(lines.end(), {u"", u"*** Диагностические данные ***", u"Статус: " + Text(script.statusName),
                               u"Сообщение: " + Text(script.diagnosticsMessage)});
    const auto decimal = [](std::int64_t value) {
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    };
    lines.push_back(u"Потрачено времени: " + decimal(script.elapsedTime));
    lines.push_back(u"Выделено памяти: " + decimal(script.allocatedMemory));
    if (!script.warnings.empty()) {
        lines.push_back(u"Предупреждения:");
        for (const auto& warning : script.warnings) lines.push_back(Text(warning.code) + u": " + Text(warning.message));
    }
    lines.push_back(kClosingLine);
    return lines;
}

inline Lines FirstLines(const Lines& lines, std::size_t count) {
    return Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())));
}

}  // namespace flow_testing

// The rows of the tests' tables print as their names.
template <class Case>
requires requires(const Case& row) {
    { row.name } -> std::convertible_to<const char*>;
}
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// A service object the program obtains at start-up and stores, handed out as
// none, and the flow step that needs it. (Outside flow_testing, like the
// tests' own rows, so that PrintTo above is found for it.)
struct StoredReferenceCase {
    const char* name;
    const char* startUpMember;
    const char* lastCall;  // the flow's last call before the step that fails
    const char* missing;  // what the report of the missing object names
};

class FlowFixture : public ProgramFixture {
protected:
    // Start-up, then the counts a click must come back to.
    void Start() {
        StartProgram();
        startUpCalls_ = fake.Log().Mark();
        TakeHoldings();
    }

    // What the program holds now is what a click must come back to.
    void TakeHoldings() {
        objectsAfterStartUp_ = FakeService::LiveObjects();
        stringsAfterStartUp_ = SysLiveStringCount();
    }

    // The calls since start-up, releases left out.
    CallList CallsSinceStartUp() { return CallsSince(startUpCalls_); }
    // The calls since a mark of the log, releases left out.
    CallList CallsSince(std::size_t mark) {
        CallList calls;
        for (const auto& call : fake.Log().Since(mark))
            if (call.find(".FinalRelease") == std::string::npos) calls.push_back(call);
        return calls;
    }

    // The final releases ("Preset#1.FinalRelease") logged since `mark` of
    // objects of `kinds`, split at the last call made since the mark. The
    // script's logEveryFinalRelease makes every object log its release.
    struct Releases {
        CallList beforeLastCall;
        CallList afterLastCall;
    };
    Releases FinalReleasesSince(std::size_t mark, const std::vector<std::string>& kinds) {
        const CallList entries = fake.Log().Detailed();
        const auto isRelease = [](const std::string& entry) {
            return entry.find(".FinalRelease") != std::string::npos;
        };
        std::size_t lastCall = mark;
        for (std::size_t i = mark; i < entries.size(); ++i)
            if (!isRelease(entries[i])) lastCall = i;
        Releases releases;
        for (std::size_t i = mark; i < entries.size(); ++i) {
            const std::string kind = entries[i].substr(0, entries[i].find('#'));
            if (!isRelease(entries[i]) || std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
            (i < lastCall ? releases.beforeLastCall : releases.afterLastCall).push_back(entries[i]);
        }
        return releases;
    }

    // The onCall that a rule needs to hit the nth call of `member` from now
    // on: the fake counts a member's calls over its whole life.
    int NthCallFromNow(std::string_view member, int nth) {
        int earlier = 0;
        for (const auto& call : fake.Log().WithoutReleases())
            if (flow_testing::MemberOf(call) == member) ++earlier;
        return earlier + nth;
    }

    // The nth call from now on of `member` goes wrong as `fault` says.
    void InjectFault(flow_testing::Fault fault, const std::string& member, int nth = 1) {
        const int onCall = NthCallFromNow(member, nth);
        if (fault == flow_testing::Fault::Fails)
            fake.Script().Fail(member, E_FAIL, flow_testing::kStepFailure, onCall);
        else
            fake.Script().ReturnNull(member, onCall);
    }

    // The click gave one report, an EOleException: with the failure's text
    // when the step failed, naming `missing` when it handed out no object.
    // Fatal when there is not exactly one report: call it through
    // ASSERT_NO_FATAL_FAILURE.
    void ExpectFaultReported(flow_testing::Fault fault, const char* missing) {
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].className, "EOleException");
        if (fault == flow_testing::Fault::Fails)
            EXPECT_EQ(reports[0].message, "Сбой шага");
        else
            EXPECT_NE(reports[0].message.find(missing), std::string::npos) << reports[0].message;
    }

    // Start-up while the service hands out no `startUpMember`, then
    // kTypedText in the text box. Fatal when start-up reports anything: call
    // it through ASSERT_NO_FATAL_FAILURE.
    void StartWithoutStoredReference(const std::string& startUpMember) {
        fake.Script().ReturnNull(startUpMember);
        Start();
        ASSERT_TRUE(reports.empty());
        Form1->ResultMemo->setPlainText(QString::fromStdU16String(flow_testing::kTypedText));
    }

    // Every fake object and string a click took came back.
    void ExpectNothingHeldBeyondStartUp() const {
        EXPECT_EQ(FakeService::LiveObjects(), objectsAfterStartUp_) << "fake objects held after the click";
        EXPECT_EQ(SysLiveStringCount(), stringsAfterStartUp_) << "strings held after the click";
    }

    // The lines of the text box as the user sees them.
    flow_testing::Lines Shown() const {
        flow_testing::Lines lines;
        for (const QString& line : Form1->ResultMemo->ShownLines()) lines.push_back(line.toStdU16String());
        return lines;
    }

    void ExpectOneReport(const std::string& className, const std::string& message) {
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].className, className);
        EXPECT_EQ(reports[0].message, message);
    }

    // The current directory holds the export and nothing else.
    static void ExpectOnlyTheExport() {
        EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{flow_testing::kExportName});
    }

    // The names in the current directory, hidden ones included, sorted.
    static std::vector<std::string> DirectoryEntries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static void WriteBytes(const std::string& path, std::string_view bytes) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.good()) << path;
    }

private:
    std::size_t startUpCalls_ = 0;
    std::int64_t objectsAfterStartUp_ = 0;
    std::int64_t stringsAfterStartUp_ = 0;
};
