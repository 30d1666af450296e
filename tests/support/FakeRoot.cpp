// The root and the services it hands out: image loading, recognition
// settings and presets, the recogniser.

#include "tests/support/FakeObjects.h"

namespace fake_detail {
namespace {

class FakeImage final : public Fake<IComImage> {
public:
    explicit FakeImage(State state) : Fake(std::move(state), "Image") {}
};

class FakeImageLoader final : public Fake<IComImageLoader> {
public:
    explicit FakeImageLoader(State state) : Fake(std::move(state), "ImageLoader", true) {}
    HRESULT LoadFromFile(BSTR path, IComImage** image) override {
        return Object(
            "LoadFromFile", image, [&] { return MakeImage(SharedState()); }, Argument(path));
    }
};

class FakeRecognizer final : public Fake<IComRecognizer> {
public:
    explicit FakeRecognizer(State state) : Fake(std::move(state), "Recognizer", true) {}
    HRESULT Recognize(IComImage* image, IComRecognitionSettings* settings, IComRecognitionResult** result) override {
        return Object(
            "Recognize", result, [&] { return MakeRecognitionResult(SharedState()); },
            Argument(image) + ", " + Argument(settings));
    }
};

class FakeRecognitionSettings final : public Fake<IComRecognitionSettings> {
public:
    explicit FakeRecognitionSettings(State state) : Fake(std::move(state), "RecognitionSettings") {}
};

class FakeToolSettings final : public Fake<IComToolSettings> {
public:
    explicit FakeToolSettings(State state) : Fake(std::move(state), "ToolSettings") {}
};

class FakeToolSettingsSource final : public Fake<IComToolSettingsSource> {
public:
    explicit FakeToolSettingsSource(State state) : Fake(std::move(state), "ToolSettingsSource") {}
    HRESULT get_Settings(IComToolSettings** settings) override {
        return Object("Settings", settings, [&] { return Make<IComToolSettings, FakeToolSettings>(SharedState()); });
    }
};

class FakeSettingsFactory final : public Fake<IComSettingsFactory> {
public:
    explicit FakeSettingsFactory(State state) : Fake(std::move(state), "SettingsFactory", true) {}
    HRESULT Reserved7() override { return Reserved("Reserved7"); }
    HRESULT CreateRecognitionSettings(IComPreset* preset, IComRecognitionSettings** settings) override {
        return Object(
            "CreateRecognitionSettings", settings, [&] { return MakeRecognitionSettings(SharedState()); },
            Argument(preset));
    }
    HRESULT get_ToolSettingsSource(IComToolSettingsSource** source) override {
        return Object("ToolSettingsSource", source,
                      [&] { return Make<IComToolSettingsSource, FakeToolSettingsSource>(SharedState()); });
    }
};

class FakePreset final : public Fake<IComPreset> {
public:
    explicit FakePreset(State state) : Fake(std::move(state), "Preset") {}
};

class FakePresetGroup final : public Fake<IComPresetGroup> {
public:
    explicit FakePresetGroup(State state) : Fake(std::move(state), "PresetGroup") {}
    HRESULT get_Preset(IComPreset** preset) override {
        return Object("Preset", preset, [&] { return Make<IComPreset, FakePreset>(SharedState()); });
    }
};

class FakePresetCatalog final : public Fake<IComPresetCatalog> {
public:
    explicit FakePresetCatalog(State state) : Fake(std::move(state), "PresetCatalog") {}
    HRESULT Reserved7() override { return Reserved("Reserved7"); }
    HRESULT get_Group(IComPresetGroup** group) override {
        return Object("Group", group, [&] { return Make<IComPresetGroup, FakePresetGroup>(SharedState()); });
    }
};

class FakeTescaroService final : public Fake<IComTescaroService> {
public:
    explicit FakeTescaroService(State state) : Fake(std::move(state), "TescaroService", true) {}
    HRESULT Initialize() override { return Call("Initialize"); }
    HRESULT Reserved8() override { return Reserved("Reserved8"); }
    HRESULT get_ScannerService(IComScannerService** service) override {
        return Object("ScannerService", service, [&] { return MakeScannerService(SharedState()); });
    }
    HRESULT get_ImageLoader(IComImageLoader** loader) override {
        return Object("ImageLoader", loader, [&] { return Make<IComImageLoader, FakeImageLoader>(SharedState()); });
    }
    HRESULT get_Recognizer(IComRecognizer** recognizer) override {
        return Object("Recognizer", recognizer, [&] { return Make<IComRecognizer, FakeRecognizer>(SharedState()); });
    }
    HRESULT Reserved12() override { return Reserved("Reserved12"); }
    HRESULT Reserved13() override { return Reserved("Reserved13"); }
    HRESULT get_SettingsFactory(IComSettingsFactory** factory) override {
        return Object("SettingsFactory", factory,
                      [&] { return Make<IComSettingsFactory, FakeSettingsFactory>(SharedState()); });
    }
    HRESULT Reserved15() override { return Reserved("Reserved15"); }
    HRESULT Reserved16() override { return Reserved("Reserved16"); }
    HRESULT get_PresetCatalog(IComPresetCatalog** catalog) override {
        return Object("PresetCatalog", catalog,
                      [&] { return Make<IComPresetCatalog, FakePresetCatalog>(SharedState()); });
    }
    HRESULT Reserved18() override { return Reserved("Reserved18"); }
    HRESULT Reserved19() override { return Reserved("Reserved19"); }
    HRESULT Reserved20() override { return Reserved("Reserved20"); }
    HRESULT Reserved21() override { return Reserved("Reserved21"); }
    HRESULT Reserved22() override { return Reserved("Reserved22"); }
    HRESULT get_JsonSerializer(IComJsonSerializer** serializer) override {
        return Object("JsonSerializer", serializer, [&] { return MakeJsonSerializer(SharedState()); });
    }
    HRESULT Shutdown() override { return Call("Shutdown"); }
};

// A root object of the class that lacks the service's interface.
class FakeRootWithoutServiceInterface final : public Fake<IDispatch> {
public:
    explicit FakeRootWithoutServiceInterface(State state)
        : Fake(std::move(state), "RootWithoutServiceInterface", true) {}
};

}  // namespace

ComPtr<IComTescaroService> MakeServiceRoot(const State& state) {
    return Make<IComTescaroService, FakeTescaroService>(state);
}

ComPtr<IUnknown> MakeRootWithoutServiceInterface(const State& state) {
    return ComPtr<IUnknown>(Make<IDispatch, FakeRootWithoutServiceInterface>(state));
}

ComPtr<IComImage> MakeImage(const State& state) { return Make<IComImage, FakeImage>(state); }

ComPtr<IComRecognitionSettings> MakeRecognitionSettings(const State& state) {
    return Make<IComRecognitionSettings, FakeRecognitionSettings>(state);
}

}  // namespace fake_detail
