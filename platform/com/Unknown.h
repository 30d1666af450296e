#pragma once
// The base interfaces: IUnknown (slots 0-2) and IDispatch (slots 3-6).
//
// Interfaces are abstract structs whose virtual members, in declaration order,
// are the slots of the interface. They have no virtual destructor (it would
// take slots); an object is destroyed by its own Release.

#include "platform/com/Guid.h"
#include "platform/com/Status.h"

#include <cstdint>

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using DISPID = std::int32_t;
using LCID_COM = std::uint32_t;

struct IUnknown {
    static constexpr IID Iid = MakeGuid("{00000000-0000-0000-C000-000000000046}");

    // Null `out` gives E_POINTER; otherwise *out is set (null on failure) and,
    // when it is not null, holds a counted reference that the caller releases.
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    // Both return the new count, for diagnostics only.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct ITypeInfo;

// Late binding is not offered by this runtime's objects: the four members exist
// for the slot layout and answer E_NOTIMPL.
struct IDispatch : IUnknown {
    static constexpr IID Iid = MakeGuid("{00020400-0000-0000-C000-000000000046}");

    virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, LCID_COM locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, const char16_t** names, std::uint32_t count, LCID_COM locale,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID iid, LCID_COM locale, std::uint16_t flags, void* params, void* result,
                           void* exception, std::uint32_t* argumentError) = 0;

protected:
    ~IDispatch() = default;
};
