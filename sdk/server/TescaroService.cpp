#include "sdk/server/TescaroService.h"

#include "sdk/engine/Engine.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/ImageObjects.h"
#include "sdk/server/JsonObjects.h"
#include "sdk/server/ModuleLife.h"
#include "sdk/server/PresetObjects.h"
#include "sdk/server/Recognizer.h"
#include "sdk/server/ScannerObjects.h"

#include <memory>
#include <mutex>

namespace tescaro::server {

namespace {

struct SubServices {
    ComPtr<IComScannerService> scannerService;
    ComPtr<IComImageLoader> imageLoader;
    ComPtr<IComRecognizer> recognizer;
    ComPtr<IComSettingsFactory> settingsFactory;
    ComPtr<IComPresetCatalog> presetCatalog;
    ComPtr<IComJsonSerializer> jsonSerializer;
};

class TescaroService final : public ServiceObject<IComTescaroService> {
public:
    HRESULT Initialize() override {
        return Guarded(IidOf<IComTescaroService>(), [&] {
            std::lock_guard lock(mutex_);
            if (live_) return;
            engine_->Load();
            auto made = std::make_unique<SubServices>();
            made->scannerService = MakeScannerService(engine_);
            made->imageLoader = MakeImageLoader(engine_);
            made->recognizer = MakeRecognizer(engine_);
            made->settingsFactory = MakeSettingsFactory();
            made->presetCatalog = MakePresetCatalog();
            made->jsonSerializer = MakeJsonSerializer();
            live_ = std::move(made);
        });
    }
    HRESULT Shutdown() override {
        return Guarded(IidOf<IComTescaroService>(), [&] {
            std::unique_ptr<SubServices> dropped;  // released after the lock is let go
            std::lock_guard lock(mutex_);
            dropped = std::move(live_);
            engine_->Unload();
        });
    }

    HRESULT get_ScannerService(IComScannerService** service) override {
        return Give(&SubServices::scannerService, service);
    }
    HRESULT get_ImageLoader(IComImageLoader** loader) override { return Give(&SubServices::imageLoader, loader); }
    HRESULT get_Recognizer(IComRecognizer** recognizer) override { return Give(&SubServices::recognizer, recognizer); }
    HRESULT get_SettingsFactory(IComSettingsFactory** factory) override {
        return Give(&SubServices::settingsFactory, factory);
    }
    HRESULT get_PresetCatalog(IComPresetCatalog** catalog) override {
        return Give(&SubServices::presetCatalog, catalog);
    }
    HRESULT get_JsonSerializer(IComJsonSerializer** serializer) override {
        return Give(&SubServices::jsonSerializer, serializer);
    }

    HRESULT Reserved8() override { return NotImplemented(IidOf<IComTescaroService>()); }
    HRESULT Reserved12() override { return NotImplemented(IidOf<IComTescaroService>()); }
    HRESULT Reserved13() override { return NotImplemented(IidOf<IComTescaroService>()); }
    HRESULT Reserved15() override { return NotImplemented(IidOf<IComTescaroService>()); }
    HRESULT Reserved16() override { return NotImplemented(IidOf<IComTescaroService>()); }
    HRESULT Reserved18() override { return NotImplemented(IidOf<IComTescaroService>()); }
    HRESULT Reserved19() override { return NotImplemented(IidOf<IComTescaroService>()); }
    HRESULT Reserved20() override { return NotImplemented(IidOf<IComTescaroService>()); }
    HRESULT Reserved21() override { return NotImplemented(IidOf<IComTescaroService>()); }
    HRESULT Reserved22() override { return NotImplemented(IidOf<IComTescaroService>()); }

private:
    ~TescaroService() override = default;

    template <class Interface>
    HRESULT Give(ComPtr<Interface> SubServices::*member, Interface** out) {
        return Guarded(IidOf<IComTescaroService>(), [&] {
            ClearSlot(out);
            std::lock_guard lock(mutex_);
            if (!live_) throw ServiceError(E_ILLEGAL_METHOD_CALL, kNotInitializedText);
            (live_.get()->*member).CopyTo(out);
        });
    }

    std::mutex mutex_;
    const std::shared_ptr<engine::Engine> engine_ = std::make_shared<engine::Engine>();
    std::unique_ptr<SubServices> live_;  // guarded by mutex_; set from Initialize to Shutdown
};

}  // namespace

ComPtr<IComTescaroService> MakeTescaroService() { return MakeComObject<TescaroService>(); }

}  // namespace tescaro::server
