// The library's entry points, the only symbols it exports (exports.map): the
// class object of CLASS_ComTescaroService, and whether the library is in use.

#include "contract/ObjectModel.h"
#include "platform/com/Activation.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/ModuleLife.h"
#include "sdk/server/TescaroService.h"

#define TESCARO_EXPORT extern "C" __attribute__((visibility("default")))

namespace tescaro::server {

namespace {

class ServiceClassFactory final : public ServiceObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        return Guarded(IidOf<IClassFactory>(), [&] {
            ClearSlot(object);
            if (outer != nullptr)
                throw ServiceError(CLASS_E_NOAGGREGATION, "Сервис распознавания не поддерживает агрегирование");
            const ComPtr<IComTescaroService> service = MakeTescaroService();
            if (const HRESULT asked = service->QueryInterface(iid, object); FAILED(asked))
                throw ServiceError(asked, "Сервис распознавания не предоставляет запрошенный интерфейс");
        });
    }
    HRESULT LockServer(int lock) override {
        if (lock != 0)
            LockModule();
        else
            UnlockModule();
        return S_OK;
    }

private:
    ~ServiceClassFactory() override = default;
};

}  // namespace

}  // namespace tescaro::server

TESCARO_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    using namespace tescaro::server;
    return Guarded(IidOf<IClassFactory>(), [&] {
        ClearSlot(object);
        if (clsid != CLASS_ComTescaroService)
            throw ServiceError(CLASS_E_CLASSNOTAVAILABLE,
                               "Библиотека сервиса распознавания не содержит класс " + FormatGuid(clsid));
        const auto factory = MakeComObject<ServiceClassFactory>();
        if (const HRESULT asked = factory->QueryInterface(iid, object); FAILED(asked))
            throw ServiceError(asked, "Фабрика класса не предоставляет запрошенный интерфейс");
    });
}

TESCARO_EXPORT HRESULT DllCanUnloadNow() { return tescaro::server::ModuleUseCount() == 0 ? S_OK : S_FALSE; }
