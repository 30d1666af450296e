#include "platform/com/ErrorInfo.h"

#include "platform/com/ComObject.h"

#include <string>

namespace {

class ErrorObject final : public ComObject<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* guid) override {
        if (guid == nullptr) return E_POINTER;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return Hand(source_, source); }
    HRESULT GetDescription(BSTR* description) override { return Hand(description_, description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return Hand(helpFile_, helpFile); }
    HRESULT GetHelpContext(std::uint32_t* helpContext) override {
        if (helpContext == nullptr) return E_POINTER;
        *helpContext = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFIID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(const OLECHAR* source) override { return Keep(source, source_); }
    HRESULT SetDescription(const OLECHAR* description) override { return Keep(description, description_); }
    HRESULT SetHelpFile(const OLECHAR* helpFile) override { return Keep(helpFile, helpFile_); }
    HRESULT SetHelpContext(std::uint32_t helpContext) override {
        helpContext_ = helpContext;
        return S_OK;
    }

private:
    static HRESULT Hand(const std::u16string& text, BSTR* out) {
        if (out == nullptr) return E_POINTER;
        *out = SysAllocString(text);
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }
    static HRESULT Keep(const OLECHAR* text, std::u16string& into) {
        try {
            into = text == nullptr ? std::u16string{} : std::u16string(text);
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    GUID guid_{};
    std::u16string source_, description_, helpFile_;
    std::uint32_t helpContext_ = 0;
};

// The calling thread's error object; each thread has its own slot.
thread_local ComPtr<IErrorInfo> threadErrorInfo;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo) {
    if (errorInfo == nullptr) return E_POINTER;
    *errorInfo = nullptr;
    try {
        *errorInfo = static_cast<ICreateErrorInfo*>(MakeComObject<ErrorObject>().Detach());
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT SetErrorInfo(std::uint32_t reserved, IErrorInfo* errorInfo) {
    if (reserved != 0) return E_INVALIDARG;
    threadErrorInfo = ComPtr<IErrorInfo>(errorInfo);
    return S_OK;
}

HRESULT GetErrorInfo(std::uint32_t reserved, IErrorInfo** errorInfo) {
    if (errorInfo == nullptr) return E_POINTER;
    *errorInfo = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    *errorInfo = threadErrorInfo.Detach();
    return *errorInfo == nullptr ? S_FALSE : S_OK;
}

HRESULT ReturnError(HRESULT status, std::u16string_view description, REFIID iid, std::u16string_view source) noexcept {
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put()))) return status;
    try {
        create->SetGUID(iid);
        create->SetDescription(std::u16string(description).c_str());
        create->SetSource(std::u16string(source).c_str());
    } catch (...) {
        return status;
    }
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(info))) SetErrorInfo(0, info.get());
    return status;
}
