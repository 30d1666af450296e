// The SANE worker process: a worker that hangs or dies costs one scan at
// most, and no worker outlives the process that started it.

#include "sdk/scan/ScannerSession.h"
#include "tests/scan/TestDevice.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tescaro::scan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TestDeviceRequest;

struct Process {
    pid_t pid = -1;
    pid_t parent = -1;
    char state = '?';
    unsigned long long started = 0;  // clock ticks after boot
    std::string name;
};

std::optional<Process> ReadProcess(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The name is in parentheses and may hold spaces: the fields follow the last ')'.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    Process p;
    p.pid = pid;
    p.name = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 2));
    fields >> p.state >> p.parent;
    std::string skipped;
    for (int field = 5; field <= 21; ++field) fields >> skipped;
    fields >> p.started;
    return p;
}

// This process's worker children (the kernel keeps 15 characters of a name).
std::vector<Process> Workers() {
    std::vector<Process> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::optional<Process> p = ReadProcess(std::atoi(name.c_str()));
        if (p && p->parent == getpid() && p->name == std::string("tescaro-sane-worker").substr(0, 15))
            found.push_back(*p);
    }
    return found;
}

// The worker started last that has not ended.
pid_t CurrentWorker() {
    pid_t newest = -1;
    unsigned long long started = 0;
    for (const Process& p : Workers())
        if (p.state != 'Z' && p.started >= started) {
            newest = p.pid;
            started = p.started;
        }
    return newest;
}

bool IsOurWorker(pid_t pid) {
    for (const Process& p : Workers())
        if (p.pid == pid) return true;
    return false;
}

// Waits until `done` holds, for up to `limit`.
template <typename Condition>
bool Eventually(Condition done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string Describe(const ScanOutcome& outcome) {
    return std::string(StatusCodeName(outcome.code)) + ": " + outcome.message;
}

struct FailureCase {
    const char* name;
    int signal;  // sent to the worker as the first data arrives
    ScanStatusCode code;
    const char* reason;
};

class WorkerFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WorkerFailure, FailsThatScanWithinItsTimeoutAndTheNextScanWorks) {
    const FailureCase c = GetParam();
    // Small reads: the page is still being read when the worker is hit.
    ScanRequest request = TestDeviceRequest(300, ScanMode::Color, {{"read-limit", "yes"}, {"read-limit-size", "2048"}});
    request.stallTimeout = 300ms;
    pid_t victim = -1;
    const auto start = std::chrono::steady_clock::now();
    const ScanOutcome outcome = ScannerSession::Instance().Scan(request, [&](double) {
        if (victim < 0) {
            victim = CurrentWorker();
            if (victim > 0) kill(victim, c.signal);
        }
        return true;
    });
    const auto elapsed = std::chrono::steady_clock::now() - start;

    ASSERT_GT(victim, 0) << "no worker process was running during the scan";
    EXPECT_EQ(outcome.code, c.code) << Describe(outcome);
    EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("test:0"), std::string::npos) << outcome.message;
    EXPECT_EQ(outcome.image, nullptr);
    // Governed by the request's timeout, not the minute a scan may otherwise wait.
    EXPECT_LT(elapsed, 10s);
    // Killed and reaped before Scan returned: no stopped worker, no zombie.
    EXPECT_FALSE(IsOurWorker(victim));

    const ScanOutcome next = ScannerSession::Instance().Scan(TestDeviceRequest(50, ScanMode::Gray));
    EXPECT_EQ(next.code, ScanStatusCode::Success) << Describe(next);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, WorkerFailure,
    ::testing::Values(FailureCase{"StopsAnswering", SIGSTOP, ScanStatusCode::IoError, "перестал передавать данные"},
                      FailureCase{"Dies", SIGKILL, ScanStatusCode::DeviceNotFound, "аварийно завершился"}),
    [](const ::testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

TEST(WorkerProcess, OneThatEndedWhileIdleIsReplacedUnnoticed) {
    ASSERT_FALSE(ScannerSession::Instance().FindDevices(~0u).empty());
    const pid_t idle = CurrentWorker();
    ASSERT_GT(idle, 0);
    kill(idle, SIGKILL);
    ASSERT_TRUE(Eventually([&] {
        const std::optional<Process> p = ReadProcess(idle);
        return !p || p->state == 'Z';
    }));
    EXPECT_FALSE(ScannerSession::Instance().FindDevices(~0u).empty());
    EXPECT_FALSE(IsOurWorker(idle));
    const ScanOutcome outcome = ScannerSession::Instance().Scan(TestDeviceRequest(50, ScanMode::Gray));
    EXPECT_EQ(outcome.code, ScanStatusCode::Success) << Describe(outcome);
}

TEST(WorkerProcess, ScansLeaveNoZombies) {
    for (int i = 0; i < 3; ++i) {
        const ScanOutcome outcome = ScannerSession::Instance().Scan(TestDeviceRequest(50, ScanMode::Gray));
        ASSERT_EQ(outcome.code, ScanStatusCode::Success) << Describe(outcome);
    }
    // A worker that served a scan is retired and reaped in the background;
    // at most the one kept for the next call is left.
    EXPECT_TRUE(Eventually([] {
        int ended = 0;
        for (const Process& p : Workers()) ended += p.state == 'Z';
        return ended == 0 && Workers().size() <= 1;
    }));
}

TEST(WorkerProcess, EndsWithTheProcessThatStartedIt) {
    // The child re-runs this binary, starts a worker, stops it (as if wedged
    // in its backend, so that it cannot notice its socket closing) and ends
    // abruptly: no destructor runs; only the parent-death signal can end it.
    // The child runs this body from its start too: it names the file after its parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto pidFile = [](pid_t test) { return fs::temp_directory_path() / ("tescaro-worker-of-" + std::to_string(test)); };
    EXPECT_EXIT(
        {
            ScannerSession::Instance().FindDevices(~0u);
            const pid_t worker = CurrentWorker();
            std::ofstream(pidFile(getppid())) << worker << std::endl;
            kill(worker, SIGSTOP);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    pid_t orphan = -1;
    std::ifstream(pidFile(getpid())) >> orphan;
    fs::remove(pidFile(getpid()));
    ASSERT_GT(orphan, 0);
    EXPECT_TRUE(Eventually([&] {
        const std::optional<Process> p = ReadProcess(orphan);
        return !p || p->state == 'Z' || p->name.rfind("tescaro-sane", 0) != 0;
    }));
}

}  // namespace
}  // namespace tescaro::scan
