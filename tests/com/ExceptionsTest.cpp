// The texts of the layer's exceptions.

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Exceptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct OleTextCase {
    const char* name;
    HRESULT status;
    std::optional<std::u16string> description;  // nullopt: the server sets no error info
    std::string message;
};

const OleTextCase kOleTextCases[] = {
    {"description kept", E_FAIL, u"Image not found", "Image not found"},
    {"trailing full stop cut", E_FAIL, u"Image not found.", "Image not found"},
    {"trailing blanks cut", E_FAIL, u"Image not found   ", "Image not found"},
    {"trailing CR LF cut", E_FAIL, u"Image not found.\r\n", "Image not found"},
    {"trailing tab cut", E_FAIL, u"Image not found\t", "Image not found"},
    {"trailing DEL cut", E_FAIL, u"Image not found\x7f", "Image not found"},
    {"trailing C1 controls cut", E_FAIL, u"Image not found.\x85\x9f", "Image not found"},
    {"letter whose last UTF-8 byte lies in the C1 range kept", E_FAIL, u"Номер\u00a0№", "Номер\u00a0№"},
    {"mixed trailing dots, blanks and controls cut", E_FAIL, u"Image not found. .\r\n\t..", "Image not found"},
    {"interior dots, blanks and controls kept", E_FAIL, u"File a.jpg.\r\nLine 2.\tEnd.", "File a.jpg.\r\nLine 2.\tEnd"},
    {"leading blanks kept", E_FAIL, u"  indented", "  indented"},
    {"Cyrillic kept exactly, as UTF-8", E_FAIL, u"Паспорт не найден.", "Паспорт не найден"},
    {"ellipsis character is not a full stop", E_FAIL, u"Ждите…", "Ждите…"},
    {"empty description: the system's message", E_FAIL, u"", "Unspecified error"},
    {"no error info: the system's message", E_FAIL, std::nullopt, "Unspecified error"},
    {"description of only dots and blanks: the system's message", E_FAIL, u" . .\r\n", "Unspecified error"},
    {"system message cut of its full stop", E_INVALIDARG, u"", "The parameter is incorrect"},
    {"no system message: OLE error in lower-case hexadecimal", MakeStatus(0x8004ABCD), u"", "OLE error 8004abcd"},
    {"no system message, no error info", MakeStatus(0x80041234), std::nullopt, "OLE error 80041234"},
};

TEST(OleExceptionText, FollowsTheCuttingRules) {
    for (const auto& c : kOleTextCases) {
        SCOPED_TRACE(c.name);
        SetErrorInfo(0, nullptr);
        const HRESULT status = c.description ? ReturnError(c.status, *c.description) : c.status;
        try {
            SafeCallCheck(status);
            ADD_FAILURE() << "no exception";
        } catch (const EOleException& error) {
            EXPECT_EQ(error.Message(), c.message);
            EXPECT_EQ(error.ErrorCode(), c.status) << std::hex << error.ErrorCode();
            EXPECT_STREQ(error.ClassName(), "EOleException");
        }
    }
}

TEST(OleExceptionText, SuccessRaisesNothingAndLeavesTheErrorInfo) {
    ReturnError(E_FAIL, u"left for a later failure");
    EXPECT_NO_THROW(SafeCallCheck(S_OK));
    EXPECT_NO_THROW(SafeCallCheck(S_FALSE));
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, info.put()), S_OK);
}

TEST(OleExceptionText, CarriesTheServersSource) {
    const EOleException error = MakeOleException(E_FAIL, u"x", u"Tescaro.Сервис");
    EXPECT_EQ(error.Source(), "Tescaro.Сервис");
}

struct SysErrorCase {
    HRESULT status;
    std::string message;
};

const SysErrorCase kSysErrorCases[] = {
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called"},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation"},
    {MakeStatus(0x80049999), "OLE error 80049999"},
};

TEST(OleSysErrorText, IsTheSystemsMessageOrOleError) {
    for (const auto& c : kSysErrorCases) {
        SCOPED_TRACE(c.message);
        try {
            OleCheck(c.status);
            ADD_FAILURE() << "no exception";
        } catch (const EOleException&) {
            ADD_FAILURE() << "a runtime failure is not a server's";
        } catch (const EOleSysError& error) {
            EXPECT_EQ(error.Message(), c.message);
            EXPECT_EQ(error.ErrorCode(), c.status);
            EXPECT_STREQ(error.ClassName(), "EOleSysError");
        }
    }
    EXPECT_NO_THROW(OleCheck(S_FALSE));
}

TEST(AssertionText, AppendsSourceAndLine) {
    EXPECT_NO_THROW(Assert(true, "never", "x", 1));
    try {
        Assert(false, "Broken", "Imports\\Unit", 12);
        FAIL() << "no exception";
    } catch (const EAssertionFailed& error) {
        EXPECT_EQ(error.Message(), "Broken (Imports\\Unit, line 12)");
        EXPECT_STREQ(error.ClassName(), "EAssertionFailed");
    }
}

}  // namespace
