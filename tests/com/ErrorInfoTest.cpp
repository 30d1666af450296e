// Per-thread error info: set by a server, handed over once to the caller.

#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Exceptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace {

// The description of the thread's error object, taken (and so cleared); nullopt when there is none.
std::optional<std::u16string> TakeDescription() {
    ComPtr<IErrorInfo> info;
    const HRESULT taken = GetErrorInfo(0, info.put());
    if (taken == S_FALSE) {
        EXPECT_EQ(info.get(), nullptr);
        return std::nullopt;
    }
    EXPECT_EQ(taken, S_OK);
    Bstr description;
    EXPECT_EQ(info->GetDescription(description.put()), S_OK);
    return description.Text();
}

class ErrorInfo : public testing::Test {
protected:
    void SetUp() override { SetErrorInfo(0, nullptr); }
    void TearDown() override { SetErrorInfo(0, nullptr); }
};

TEST_F(ErrorInfo, GetErrorInfoHandsOverAndClears) {
    EXPECT_EQ(ReturnError(E_FAIL, u"Файл не найден"), E_FAIL);
    EXPECT_EQ(TakeDescription(), u"Файл не найден");
    EXPECT_EQ(TakeDescription(), std::nullopt);
}

TEST_F(ErrorInfo, ANewErrorReplacesTheOldOne) {
    ReturnError(E_FAIL, u"first");
    ReturnError(E_FAIL, u"second");
    EXPECT_EQ(TakeDescription(), u"second");
    ReturnError(E_FAIL, u"third");
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(TakeDescription(), std::nullopt);
}

TEST_F(ErrorInfo, ErrorObjectKeepsSourceAndInterface) {
    constexpr IID someInterface = MakeGuid("{11111111-2222-3333-4444-555555555555}");
    ReturnError(E_INVALIDARG, u"bad", someInterface, u"Tescaro");
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    GUID guid{};
    Bstr source;
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, someInterface);
    EXPECT_EQ(info->GetSource(source.put()), S_OK);
    EXPECT_EQ(source.View(), u"Tescaro");
}

TEST_F(ErrorInfo, EachThreadHasItsOwn) {
    ReturnError(E_FAIL, u"main");
    std::optional<std::u16string> seenThere, ownThere;
    std::thread other([&] {
        seenThere = TakeDescription();
        ReturnError(E_FAIL, u"other");
        ownThere = TakeDescription();
    });
    other.join();
    EXPECT_EQ(seenThere, std::nullopt) << "the main thread's error is not visible on another thread";
    EXPECT_EQ(ownThere, u"other");
    EXPECT_EQ(TakeDescription(), u"main");
}

TEST_F(ErrorInfo, LeavingTheLastApartmentLevelDropsTheThreadsError) {
    std::optional<std::u16string> afterLeaving;
    std::thread other([&] {
        CoInitialize(nullptr);
        ReturnError(E_FAIL, u"dropped");
        CoUninitialize();
        afterLeaving = TakeDescription();
    });
    other.join();
    EXPECT_EQ(afterLeaving, std::nullopt);
}

TEST_F(ErrorInfo, SafeCallCheckTakesTheErrorSoALaterFailureDoesNotReuseIt) {
    try {
        SafeCallCheck(ReturnError(E_FAIL, u"Сканер занят"));
        FAIL() << "no exception";
    } catch (const EOleException& error) {
        EXPECT_EQ(error.Message(), "Сканер занят");
    }
    try {
        SafeCallCheck(E_FAIL);  // a server that set no error info
        FAIL() << "no exception";
    } catch (const EOleException& error) {
        EXPECT_EQ(error.Message(), "Unspecified error");
    }
}

}  // namespace
