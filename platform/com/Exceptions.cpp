#include "platform/com/Exceptions.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Utf.h"
#include "platform/com/WideString.h"

void OleCheck(HRESULT hr) {
    if (SUCCEEDED(hr)) return;
    // An error object a server left with this failure belongs to it: take it
    // off the thread, so that a later failing member without one cannot
    // report this description as its own.
    ComPtr<IErrorInfo> stale;
    GetErrorInfo(0, stale.put());
    std::string message = SystemMessage(hr);
    if (message.empty()) message = OleErrorText(hr);
    throw EOleSysError(message, hr);
}

EOleException MakeOleException(HRESULT hr, std::u16string_view description, std::u16string_view source) {
    std::string message = CutMessage(Utf16ToUtf8(description));
    if (message.empty()) message = SystemMessage(hr);
    if (message.empty()) message = OleErrorText(hr);
    return EOleException(message, hr, Utf16ToUtf8(source));
}

void SafeCallCheck(HRESULT hr) {
    if (SUCCEEDED(hr)) return;
    // The error object belongs to this failure only if the server set one; a
    // stale one of an earlier call was taken (and cleared) by that call's check.
    ComPtr<IErrorInfo> info;
    Bstr description, source;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        info->GetDescription(description.put());
        info->GetSource(source.put());
    }
    throw MakeOleException(hr, description.View(), source.View());
}

void Assert(bool condition, std::string_view message, std::string_view source, int line) {
    if (condition) return;
    throw EAssertionFailed(std::string(message) + " (" + std::string(source) + ", line " + std::to_string(line) + ")");
}
