#include "sdk/tool/Output.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tescaro::tool {

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;

sigset_t StopSignals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Sent to the watcher by its owner to end it: not one of the signals a user sends.
constexpr int kEndWatch = SIGUSR2;

}  // namespace

void RecordOutput::Add(const std::string& text) {
    std::lock_guard lock(mutex_);
    buffer_ += text;
    if (eachRecord_ || buffer_.size() >= kBlockBytes) WriteOut();
}

void RecordOutput::Flush() {
    std::lock_guard lock(mutex_);
    WriteOut();
}

void RecordOutput::WriteOut() {
    if (broken_) throw std::runtime_error("the results could not be written to standard output");
    std::size_t written = 0;
    while (written < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + written, buffer_.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken_ = true;
            buffer_.clear();
            throw std::runtime_error("the results could not be written to standard output");
        }
        written += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void SignalWatch::Block() noexcept {
    sigset_t set = StopSignals();
    sigaddset(&set, kEndWatch);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatch::SignalWatch() {
    watcher_ = std::thread([this] {
        sigset_t set = StopSignals();
        sigaddset(&set, kEndWatch);
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (signal == kEndWatch) return;
            std::lock_guard lock(mutex_);
            int expected = 0;
            // No batch to stop: nothing is half written, the process ends now.
            if (stop_ == nullptr) ::_exit(128 + (caught_.load() != 0 ? caught_.load() : signal));
            if (caught_.compare_exchange_strong(expected, signal)) {
                stop_->Request();
                continue;
            }
            // A second request: no more waiting for the threads' pages, nor
            // for long on a write that a stalled standard output holds up.
            const auto held = output_->Hold(std::chrono::seconds(1));
            ::_exit(128 + caught_.load());
        }
    });
}

SignalWatch::~SignalWatch() {
    pthread_kill(watcher_.native_handle(), kEndWatch);
    watcher_.join();
}

SignalWatch::Batch::Batch(SignalWatch& watch, StopSignal& stop, RecordOutput& output) : watch_(watch) {
    std::lock_guard lock(watch_.mutex_);
    watch_.stop_ = &stop;
    watch_.output_ = &output;
}

SignalWatch::Batch::~Batch() {
    std::lock_guard lock(watch_.mutex_);
    watch_.stop_ = nullptr;
    watch_.output_ = nullptr;
}

}  // namespace tescaro::tool
