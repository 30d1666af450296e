// Discovery and a 300 dpi colour page from SANE's test device: the engine
// against `scanimage` doing the same, measured in one run, interleaved.
//
// Each side runs as a fresh process, so both pay for starting, sane_init,
// loading the backends and sane_exit:
//   discovery: this program's --discover child  vs  scanimage -L
//   page:      this program's --scan child      vs  scanimage -d test --resolution 300 --mode Color
// Each binary's own start-up (this program with nothing to do, `scanimage -V`
// which starts SANE's dll layer but loads no backend) is measured too, and the
// ratios are given with and without it: the engine's program links more
// libraries (Leptonica and its image formats), which costs start-up time but
// is no part of discovering or scanning. The engine's side also starts its
// SANE worker process (tescaro-sane-worker), one more program start that
// scanimage does not pay.
//
// In-process figures, as in the long-running service, follow: the first
// discovery (starting the worker and SANE), discovery with the worker
// running, and a page with the worker the previous scan started ahead, both
// back to back and after a pause of the kind a user makes between scans; the
// last against scanimage's page with its start-up subtracted, in this run.
//
// Run: SANE_CONFIG_DIR=<repo>/scripts/sane-virtual build/bin/scan_bench [rounds]

#include "sdk/scan/ScannerSession.h"

#include <spawn.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using tescaro::scan::ScanMode;
using tescaro::scan::ScannerSession;
using tescaro::scan::ScanRequest;
using tescaro::scan::ScanStatusCode;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a program with its output sent to /dev/null; returns wall time in ms,
// or a negative value if it failed.
double TimeProcess(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    // SANE's test backend has been seen to hang a frontend now and then:
    // never wait for ever.
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() - start > std::chrono::seconds(10)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(100);
    }
    const double elapsed = Milliseconds(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

ScanRequest PageRequest() {
    ScanRequest request;
    request.deviceName = "test:0";
    request.resolutionDpi = 300;
    request.mode = ScanMode::Color;
    return request;
}

int ChildDiscover() { return ScannerSession::Instance().FindDevices(~0u).empty() ? 1 : 0; }

int ChildScan() {
    const auto outcome = ScannerSession::Instance().Scan(PageRequest());
    return outcome.code == ScanStatusCode::Success ? 0 : 1;
}

void Report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs) {
    const double a = Median(ours);
    const double b = Median(theirs);
    std::printf("%-34s engine %8.2f ms   scanimage %8.2f ms   ratio %.2f\n", what, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--discover") == 0) return ChildDiscover();
    if (argc > 1 && std::strcmp(argv[1], "--scan") == 0) return ChildScan();
    if (argc > 1 && std::strcmp(argv[1], "--noop") == 0) return 0;

    const char* config = std::getenv("SANE_CONFIG_DIR");
    if (!config || !*config) {
        std::fprintf(stderr, "Set SANE_CONFIG_DIR to the repository's scripts/sane-virtual first.\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string self = argv[0];
    std::printf("SANE_CONFIG_DIR=%s, %d rounds, medians\n", config, rounds);

    std::vector<double> ourStart, theirStart, ourFind, theirFind, ourScan, theirScan;
    for (int i = 0; i < rounds; ++i) {
        const double s0 = TimeProcess({self, "--noop"});
        const double s1 = TimeProcess({"scanimage", "-V"});
        const double a = TimeProcess({self, "--discover"});
        const double b = TimeProcess({"scanimage", "-L"});
        const double c = TimeProcess({self, "--scan"});
        const double d = TimeProcess({"scanimage", "-d", "test", "--resolution", "300", "--mode", "Color"});
        if (s0 < 0 || s1 < 0 || a < 0 || b < 0 || c < 0 || d < 0) {
            std::fprintf(stderr, "round %d dropped: a run failed or hung (engine %g/%g/%g, scanimage %g/%g/%g)\n", i,
                         s0, a, c, s1, b, d);
            continue;
        }
        ourStart.push_back(s0);
        theirStart.push_back(s1);
        ourFind.push_back(a);
        theirFind.push_back(b);
        ourScan.push_back(c);
        theirScan.push_back(d);
    }
    if (ourStart.empty()) return 1;
    Report("process start-up only", ourStart, theirStart);
    Report("discovery (whole process)", ourFind, theirFind);
    Report("300 dpi colour page (whole process)", ourScan, theirScan);
    const double ourBase = Median(ourStart), theirBase = Median(theirStart);
    auto net = [](const std::vector<double>& runs, double base) {
        std::vector<double> out;
        for (double run : runs) out.push_back(run - base);
        return out;
    };
    Report("discovery (start-up subtracted)", net(ourFind, ourBase), net(theirFind, theirBase));
    Report("300 dpi page (start-up subtracted)", net(ourScan, ourBase), net(theirScan, theirBase));

    // In process, as in the service.
    auto timed = [](auto&& work) {
        const auto start = Clock::now();
        work();
        return Milliseconds(Clock::now() - start);
    };
    const double firstFind = timed([] { ScannerSession::Instance().FindDevices(~0u); });
    std::vector<double> find, backToBack, paused;
    bool failed = false;
    auto scan = [&failed] { failed |= ScannerSession::Instance().Scan(PageRequest()).code != ScanStatusCode::Success; };
    for (int i = 0; i < rounds; ++i) find.push_back(timed([] { ScannerSession::Instance().FindDevices(~0u); }));
    for (int i = 0; i < rounds; ++i) backToBack.push_back(timed(scan));
    for (int i = 0; i < rounds; ++i) {
        usleep(100 * 1000);
        paused.push_back(timed(scan));
    }
    if (failed) return 1;
    std::printf("in process: first discovery (starts the worker) %.2f ms; discovery %.3f ms\n", firstFind,
                Median(find));
    std::printf("in process: page back to back %.2f ms, page after a 100 ms pause %.2f ms\n", Median(backToBack),
                Median(paused));
    std::printf("%-34s engine %8.2f ms   scanimage %8.2f ms   ratio %.2f\n", "300 dpi page (service vs net)",
                Median(paused), Median(theirScan) - theirBase, Median(paused) / (Median(theirScan) - theirBase));
    return 0;
}
