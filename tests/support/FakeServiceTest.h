#pragma once
// FakeServiceTest: a fixture with a fake service whose class factory is
// registered for the service's class, inside an apartment. When the test and
// every member of a derived fixture are done, it revokes the registrations and
// checks that every fake object and every string came back.

#include "platform/com/Activation.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/WideString.h"
#include "tests/support/FakeService.h"

#include <gtest/gtest.h>

class FakeServiceTest : public testing::Test {
protected:
    FakeServiceTest() {
        CoInitialize(nullptr);
        SetErrorInfo(0, nullptr);  // nothing left over from an earlier test
        fake.RegisterClassFactory();
    }
    // Runs after the derived fixture's members are gone, so a component held
    // there has released what it had.
    ~FakeServiceTest() override {
        fake.RevokeAll();
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(FakeService::LiveObjects(), objectsAtStart_) << "fake objects not released; calls:\n"
                                                               << fake.Log().Text();
        EXPECT_EQ(SysLiveStringCount(), stringsAtStart_) << "strings not freed";
        CoUninitialize();
    }

    FakeService fake;

private:
    const std::int64_t objectsAtStart_ = FakeService::LiveObjects();
    const std::int64_t stringsAtStart_ = SysLiveStringCount();
};
