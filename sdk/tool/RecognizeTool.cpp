// tescaro-recognize [OPTION]... FILE...
//
// Prints one record a file (or a page), in the order given, recognising on
// several threads over one service. A file that cannot be read is a record
// with the service's description and a code, is named on stderr, and the
// others go on. See UsageText for the options and the exit statuses.

#include "platform/com/Activation.h"
#include "sdk/tool/Inputs.h"
#include "sdk/tool/OrderedBatch.h"
#include "sdk/tool/Output.h"
#include "sdk/tool/ProgressLine.h"
#include "sdk/tool/Records.h"
#include "sdk/tool/ServiceSession.h"
#include "sdk/tool/ToolArguments.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace tescaro::tool;

// Where a page's buffers come from. Each recognising thread has a malloc
// arena of its own; a block of the mmap threshold or more is instead mapped
// for itself and unmapped when freed, paid for again with a page fault and a
// zeroed page per 4 KB touched, and with many threads the mapping contends on
// the process's address space. A block under the threshold stays in its arena
// when freed and serves that thread's next page.
//
// The threshold is fixed (glibc would otherwise raise it to 32 MB as large
// blocks are freed, and each thread's arena would keep its largest page).
// Measured over 228 pages at 16 threads:
//   threshold  page faults  CPU time  peak    peak over 912 pages
//   256 KB     1,110,000    36.8 s    236 MB
//   2 MB         617,000    32.8 s    281 MB  284 MB
//   32 MB        105,000    26.0 s    404 MB  467 MB, still rising
// At 32 MB every thread ends up keeping the buffers of the largest page it
// met, and the peak passes 16 single pages on long batches; at 2 MB only the
// page itself and its largest copies are mapped afresh and the peak stays put.
// An arena's free top goes back to the system past twice the threshold
// (glibc's own ratio); a larger one let the peak rise over long batches.
constexpr int kMmapThresholdBytes = 2 * 1024 * 1024;
constexpr int kArenaTrimBytes = 2 * kMmapThresholdBytes;

// A zone given as text is a few lines: anything much longer is no zone.
constexpr std::size_t kMaxZoneTextBytes = 64 * 1024;

// Exit statuses (UsageText, the man page).
constexpr int kAllRead = 0, kSomeUnreadable = 1, kUsage = 2, kSomeWithoutZone = 3;

// The cores this process may run on (taskset, a container's CPU set), which
// can be fewer than the machine has; the machine's count if that is unknown.
int Cores() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

// The text of a zone-text input: a regular file's bytes ("-": standard input).
// A failure is a record's error text and code.
bool ReadZoneText(const std::string& name, std::string& text, std::string& error, std::string& code) {
    const bool standardInput = name == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const auto fail = [&](int number) {
        error = "Не удалось прочитать текст зоны из файла «" + name +
                "»: " + (number == ENOENT ? std::string("файл не найден") : std::strerror(number));
        code = number == ENOENT ? "FileNotFound" : "FileUnreadable";
        if (fd >= 0 && !standardInput) ::close(fd);
        return false;
    };
    if (fd < 0) return fail(errno);
    struct stat status {};
    if (!standardInput && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)))
        return fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > kMaxZoneTextBytes) return fail(EFBIG);
    }
    if (!standardInput) ::close(fd);
    return true;
}

// Makes `folder` unless it is there; false with a message when it is no folder.
bool MakeZoneFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    const int error = errno;
    struct stat status {};
    if (error == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
    std::cerr << "tescaro-recognize: --save-zone " << Escaped(folder) << ": "
              << std::strerror(error == EEXIST ? ENOTDIR : error) << "\n";
    return false;
}

// The first part of each input's zone picture name: its own name without
// folder and extension; the second input of a name gets "-2", and so on, in
// input order.
std::vector<std::string> ZoneStems(const std::vector<Input>& inputs) {
    std::vector<std::string> stems;
    std::map<std::string, int> seen;
    for (const auto& input : inputs) {
        const auto slash = input.file.find_last_of('/');
        std::string stem = input.file.substr(slash == std::string::npos ? 0 : slash + 1);
        if (const auto dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
        if (stem.empty() || stem == "." || stem == "..") stem = "zone";
        const int count = ++seen[stem];
        stems.push_back(count == 1 ? stem : stem + "-" + std::to_string(count));
    }
    return stems;
}

int Run(const ToolArguments& arguments, const std::vector<Input>& inputs, SignalWatch& signals) {
    SessionChoice choice;
    choice.indented = arguments.form == OutputForm::Json && !arguments.compact;
    choice.pages = arguments.pages;
    choice.zoneFolder = arguments.zoneFolder;
    std::unique_ptr<ServiceSession> session;
    try {
        session = std::make_unique<ServiceSession>(choice);
    } catch (const std::exception& error) {
        std::cerr << "tescaro-recognize: the recognition service cannot be started: " << Escaped(error.what()) << '\n';
        return kUsage;
    }

    const bool watched = isatty(STDOUT_FILENO) == 1;
    RecordOutput output(STDOUT_FILENO, watched);
    StopSignal stop;
    const SignalWatch::Batch batch(signals, stop, output);
    ProgressLine progress(stderr, isatty(STDERR_FILENO) == 1, inputs.size());
    bool unreadable = false, withoutZone = false, first = true;

    const std::vector<std::string> zoneStems =
        arguments.zoneFolder.empty() ? std::vector<std::string>{} : ZoneStems(inputs);
    const auto work = [&](std::size_t index) -> std::vector<Record> {
        const Input& input = inputs[index];
        if (!input.error.empty()) {
            Record record;
            record.file = input.file;
            record.failed = true;
            record.error = input.error;
            record.errorCode = input.errorCode;
            return {std::move(record)};
        }
        if (arguments.input == InputKind::Images)
            return session->RecognizeFile(input.file, zoneStems.empty() ? std::string() : zoneStems[index], index + 1);
        std::string text;
        Record record;
        record.file = input.file;
        if (!ReadZoneText(input.file, text, record.error, record.errorCode)) {
            record.failed = true;
            return {std::move(record)};
        }
        return {session->RecognizeZoneText(input.file, text)};
    };
    const auto deliver = [&](std::size_t index, std::vector<Record>&& records) {
        std::string text;
        for (auto& record : records) {
            if (record.file.empty()) record.file = inputs[index].file;
            if (record.failed) {
                progress.Clear();
                std::cerr << "tescaro-recognize: " << Escaped(record.file);
                if (record.page > 0) std::cerr << " (page " << record.page << ")";
                std::cerr << ": " << Escaped(record.error) << '\n' << std::flush;
                unreadable = true;
            } else if (!record.zoneFound) {
                withoutZone = true;
            }
            switch (arguments.form) {
                case OutputForm::Json:
                    text += first ? "[\n  " : ",\n  ";
                    text += arguments.compact ? JsonRecord(record) : IndentedJsonRecord(record, 2);
                    break;
                case OutputForm::JsonLines: text += JsonRecord(record) + "\n"; break;
                case OutputForm::Csv: text += (first ? CsvHeader() : std::string()) + CsvRow(record); break;
            }
            first = false;
        }
        // The progress line goes away while a line is written on the same terminal.
        if (watched) progress.Clear();
        output.Add(text);
        progress.Count(records.size() == 1 && records.front().failed);
    };

    const int cores = Cores();
    const int jobs = JobsWithinMemory(arguments.jobs > 0 ? arguments.jobs : cores, AvailableMemory());
    try {
        RunInOrder(inputs.size(), jobs, work, deliver, &stop);
        // Whatever stopped the batch, what was written is whole and the JSON array is closed.
        if (arguments.form == OutputForm::Json) output.Add(first ? "[]\n" : "\n]\n");
        if (arguments.form == OutputForm::Csv && first) output.Add(CsvHeader());
        output.Flush();
    } catch (const std::exception& error) {
        progress.Clear();
        std::cerr << "tescaro-recognize: " << error.what() << '\n';
        return kSomeUnreadable;
    }
    progress.Clear();
    if (const int signal = signals.Caught(); signal != 0) return 128 + signal;
    return unreadable ? kSomeUnreadable : withoutZone ? kSomeWithoutZone : kAllRead;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves them to the
    // watcher, which starts at once: until the batch runs, a signal ends the
    // tool (names read from standard input, folders walked, the service started).
    SignalWatch::Block();
    SignalWatch signals;
    ToolArguments arguments;
    try {
        arguments = ParseArguments(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "tescaro-recognize: " << Escaped(error.what()) << "\n\n" << UsageText();
        return kUsage;
    }
    if (arguments.help) {
        std::cout << UsageText();
        return 0;
    }
    if (arguments.version) {
        std::cout << "tescaro-recognize " TESCARO_VERSION "\n";
        return 0;
    }
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kArenaTrimBytes);
    const bool namesFromInput = std::find(arguments.files.begin(), arguments.files.end(), "-") != arguments.files.end();
    // In zone-text mode "-" is the text on standard input, not a list of names.
    if (arguments.input == InputKind::Images) ExpandStandardInput(arguments.files, stdin);
    // An empty list on standard input is an empty batch (a find that matched
    // nothing), not a usage error.
    if (arguments.files.empty() && !namesFromInput) {
        std::cerr << "tescaro-recognize: no file given\n\n" << UsageText();
        return kUsage;
    }
    if (!arguments.zoneFolder.empty() && !MakeZoneFolder(arguments.zoneFolder)) return kUsage;
    const std::vector<Input> inputs = ListInputs(arguments.files, arguments.recursive);
    if (FAILED(CoInitialize())) {
        std::cerr << "tescaro-recognize: the COM apartment cannot be entered\n";
        return kUsage;
    }
    const int status = Run(arguments, inputs, signals);
    CoUninitialize();
    return status;
}
