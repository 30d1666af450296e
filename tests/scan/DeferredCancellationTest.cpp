// Backends' threads in the SANE worker: a request for asynchronous
// cancellation gives deferred cancellation, and the worker exports the
// definition that does it, so that backends loaded with dlopen bind to it.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using SetCancelType = int (*)(int, int*);

// What a backend loaded into this process binds to.
SetCancelType BackendsSetCancelType() {
    return reinterpret_cast<SetCancelType>(dlsym(RTLD_DEFAULT, "pthread_setcanceltype"));
}

TEST(DeferredCancellation, BackendsBindToItNotToTheCLibrary) {
    void* next = dlsym(RTLD_NEXT, "pthread_setcanceltype");
    ASSERT_NE(next, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(BackendsSetCancelType()), next);
    EXPECT_EQ(BackendsSetCancelType(), &pthread_setcanceltype);
}

TEST(DeferredCancellation, TheWorkerExportsIt) {
    const std::string command = std::string("nm -D --defined-only '") + TESCARO_SANE_WORKER + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> nm(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(nm, nullptr);
    std::string symbols;
    char line[512];
    while (fgets(line, sizeof line, nm.get())) symbols += line;
    EXPECT_NE(symbols.find(" T pthread_setcanceltype\n"), std::string::npos) << symbols;
}

struct Victim {
    std::atomic<bool> asked{false};  // the thread has asked for asynchronous cancellation
    std::atomic<bool> cancelSent{false};
    std::atomic<bool> ranOn{false};  // it went on running after the cancel was sent
    int typeAfter = -1;
};

void* AskForAsynchronousCancellation(void* argument) {
    auto& victim = *static_cast<Victim*>(argument);
    const SetCancelType setCancelType = BackendsSetCancelType();
    int old = -1;
    setCancelType(PTHREAD_CANCEL_ASYNCHRONOUS, &old);
    setCancelType(PTHREAD_CANCEL_ASYNCHRONOUS, &victim.typeAfter);
    victim.asked = true;
    // No cancellation point in this loop: an asynchronous cancel would end
    // the thread in it.
    while (!victim.cancelSent.load()) {}
    victim.ranOn = true;
    pthread_testcancel();
    return nullptr;
}

TEST(DeferredCancellation, ACancelActsOnlyAtACancellationPoint) {
    Victim victim;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, AskForAsynchronousCancellation, &victim), 0);
    while (!victim.asked.load()) {}
    ASSERT_EQ(pthread_cancel(thread), 0);
    victim.cancelSent = true;
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(victim.typeAfter, PTHREAD_CANCEL_DEFERRED);
    EXPECT_TRUE(victim.ranOn);
    EXPECT_EQ(result, PTHREAD_CANCELED);
}

}  // namespace
