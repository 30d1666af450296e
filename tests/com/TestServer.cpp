// An in-process server as small as one can be: a class factory for one class
// whose objects greet.

#include "tests/com/TestServer.h"

#include "platform/com/Activation.h"
#include "platform/com/ComObject.h"

namespace {

class Greeter final : public ComObject<ITestGreeter> {
public:
    HRESULT Greet(BSTR* greeting) override {
        if (greeting == nullptr) return E_POINTER;
        *greeting = SysAllocString(u"Привет");
        return *greeting == nullptr ? E_OUTOFMEMORY : S_OK;
    }
};

class GreeterFactory final : public ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return MakeComObject<Greeter>()->QueryInterface(iid, object);
    }
    HRESULT LockServer(int) override { return S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid != TestGreeterClass) return CLASS_E_CLASSNOTAVAILABLE;
    return MakeComObject<GreeterFactory>()->QueryInterface(iid, object);
}
