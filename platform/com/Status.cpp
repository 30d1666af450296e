#include "platform/com/Status.h"

#include <array>
#include <cstdio>
#include <utility>

namespace {

struct KnownMessage {
    HRESULT status;
    const char* text;
};

// The system's wording for the statuses the runtime and its users return.
constexpr std::array kKnownMessages{
    KnownMessage{E_NOTIMPL, "Not implemented"},
    KnownMessage{E_NOINTERFACE, "No such interface supported"},
    KnownMessage{E_POINTER, "Invalid pointer"},
    KnownMessage{E_ABORT, "Operation aborted"},
    KnownMessage{E_FAIL, "Unspecified error"},
    KnownMessage{E_UNEXPECTED, "Catastrophic failure"},
    KnownMessage{E_ACCESSDENIED, "Access is denied."},
    KnownMessage{E_HANDLE, "The handle is invalid."},
    KnownMessage{E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    KnownMessage{E_INVALIDARG, "The parameter is incorrect."},
    KnownMessage{CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
    KnownMessage{CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
    KnownMessage{REGDB_E_CLASSNOTREG, "Class not registered"},
    KnownMessage{CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
    KnownMessage{CO_E_DLLNOTFOUND, "DLL for class not found"},
    KnownMessage{CO_E_ERRORINDLL, "Error in the DLL"},
    KnownMessage{CO_E_SERVER_EXEC_FAILURE, "Server execution failed"},
    KnownMessage{MK_E_UNAVAILABLE, "Operation unavailable"},
    KnownMessage{RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
    KnownMessage{DISP_E_EXCEPTION, "Exception occurred."},
};

}  // namespace

std::string CutMessage(std::string text) {
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        if (last <= ' ' || last == '.' || last == 0x7F) {
            text.pop_back();
            continue;
        }
        // A C1 control character (U+0080 to U+009F) is two bytes in UTF-8.
        if (text.size() >= 2 && static_cast<unsigned char>(text[text.size() - 2]) == 0xC2 && last <= 0x9F) {
            text.resize(text.size() - 2);
            continue;
        }
        break;
    }
    return text;
}

std::string SystemMessage(HRESULT hr) {
    for (const auto& known : kKnownMessages)
        if (known.status == hr) return CutMessage(known.text);
    return {};
}

std::string OleErrorText(HRESULT hr) {
    char text[32];
    std::snprintf(text, sizeof text, "OLE error %.8x", static_cast<unsigned>(hr));
    return text;
}
