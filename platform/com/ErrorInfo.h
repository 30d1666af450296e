#pragma once
// Per-thread error info: a server describes a failure it returns; the caller
// picks the description up right after the failing call.

#include "platform/com/Unknown.h"
#include "platform/com/WideString.h"

#include <string_view>

struct IErrorInfo : IUnknown {
    static constexpr IID Iid = MakeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(std::uint32_t* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr IID Iid = MakeGuid("{22F03340-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT SetGUID(REFIID guid) = 0;
    virtual HRESULT SetSource(const OLECHAR* source) = 0;
    virtual HRESULT SetDescription(const OLECHAR* description) = 0;
    virtual HRESULT SetHelpFile(const OLECHAR* helpFile) = 0;
    virtual HRESULT SetHelpContext(std::uint32_t helpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

// A new, empty error object (it answers ICreateErrorInfo and IErrorInfo).
HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo);
// Makes `errorInfo` (may be null) the calling thread's error object, replacing
// and releasing the one it had. `reserved` must be 0.
HRESULT SetErrorInfo(std::uint32_t reserved, IErrorInfo* errorInfo);
// Hands the calling thread's error object over to the caller and clears the
// thread's slot: S_OK with the object, S_FALSE (and null) when there is none.
HRESULT GetErrorInfo(std::uint32_t reserved, IErrorInfo** errorInfo);

// For servers: sets the thread's error object to `description` from `source`
// about interface `iid`, and returns `status`, so a member can end with
//   return ReturnError(E_FAIL, u"Файл не найден", IidOf<IComImageLoader>());
HRESULT ReturnError(HRESULT status, std::u16string_view description, REFIID iid = GUID_NULL,
                    std::u16string_view source = u"") noexcept;
