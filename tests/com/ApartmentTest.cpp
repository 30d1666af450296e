// Apartments are per thread; activation needs one.

#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "tests/com/TestServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Runs `body` on a new thread, which starts outside any apartment.
template <class Body>
void OnNewThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(Apartment, FirstInitialisationIsOkThenAlreadyInitialised) {
    OnNewThread([] {
        EXPECT_FALSE(CoIsInitialized());
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        EXPECT_TRUE(CoIsInitialized()) << "one CoUninitialize per success";
        CoUninitialize();
        EXPECT_FALSE(CoIsInitialized());
        EXPECT_EQ(CoInitialize(nullptr), S_OK) << "a thread may enter again after leaving";
        CoUninitialize();
    });
}

TEST(Apartment, ReservedArgumentMustBeNull) {
    OnNewThread([] {
        int reserved = 0;
        EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
        EXPECT_FALSE(CoIsInitialized());
    });
}

TEST(Apartment, ActivationOutsideAnApartmentFails) {
    ASSERT_TRUE(CoIsInitialized()) << "the main thread is initialised by the test environment";
    OnNewThread([] {
        ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(TestGreeterClass, nullptr, CLSCTX_SERVER, IidOf<IUnknown>(), object.put_void()),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(GetActiveObject(TestGreeterClass, nullptr, object.put()), CO_E_NOTINITIALIZED);
        EXPECT_EQ(object.get(), nullptr);
    });
}

TEST(Apartment, UninitialisingTooOftenIsHarmless) {
    OnNewThread([] {
        CoUninitialize();
        EXPECT_FALSE(CoIsInitialized());
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    });
}

}  // namespace
