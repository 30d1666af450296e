#pragma once
// The interface and class of the test server library (libtescaro_test_server),
// which exports DllGetClassObject for TestGreeterClass only.

#include "platform/com/Unknown.h"
#include "platform/com/WideString.h"

inline constexpr CLSID TestGreeterClass = MakeGuid("{6F1C2A9E-3B7D-4E58-9A0C-1D2E3F405162}");

struct ITestGreeter : IUnknown {
    static constexpr IID Iid = MakeGuid("{0B8E4C21-7A3F-4D96-8E15-2C4B6A7D9E03}");
    // A new string "Привет" that the caller frees.
    virtual HRESULT Greet(BSTR* greeting) = 0;

protected:
    ~ITestGreeter() = default;
};
