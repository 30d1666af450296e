#include "sdk/server/PresetObjects.h"

#include "sdk/server/Guarded.h"

namespace tescaro::server {

namespace {

using Preset = ValueObject<IComPreset, IHeldPreset>;
using RecognitionSettings = ValueObject<IComRecognitionSettings, IHeldRecognitionSettings>;
using ToolSettings = ValueObject<IComToolSettings, IHeldToolSettings>;

class PresetGroup final : public ServiceObject<IComPresetGroup> {
public:
    HRESULT get_Preset(IComPreset** preset) override {
        return Guarded(IidOf<IComPresetGroup>(), [&] {
            ClearSlot(preset);
            Hand(MakeComObject<Preset>(PassportPreset()), preset);
        });
    }

private:
    ~PresetGroup() override = default;
};

class PresetCatalog final : public ServiceObject<IComPresetCatalog> {
public:
    HRESULT Reserved7() override { return NotImplemented(IidOf<IComPresetCatalog>()); }
    HRESULT get_Group(IComPresetGroup** group) override {
        return Guarded(IidOf<IComPresetCatalog>(), [&] {
            ClearSlot(group);
            Hand(MakeComObject<PresetGroup>(), group);
        });
    }

private:
    ~PresetCatalog() override = default;
};

class ToolSettingsSource final : public ServiceObject<IComToolSettingsSource> {
public:
    HRESULT get_Settings(IComToolSettings** settings) override {
        return Guarded(IidOf<IComToolSettingsSource>(), [&] {
            ClearSlot(settings);
            // A passport page wants 300 dpi in colour; every kind of device is listed.
            Hand(MakeComObject<ToolSettings>(scan::ToolSettings{300, scan::ScanMode::Color, ~0u}), settings);
        });
    }

private:
    ~ToolSettingsSource() override = default;
};

class SettingsFactory final : public ServiceObject<IComSettingsFactory> {
public:
    HRESULT Reserved7() override { return NotImplemented(IidOf<IComSettingsFactory>()); }
    HRESULT CreateRecognitionSettings(IComPreset* preset, IComRecognitionSettings** settings) override {
        return Guarded(IidOf<IComSettingsFactory>(), [&] {
            ClearSlot(settings);
            const auto held = HeldOf<IHeldPreset>(preset, "шаблон распознавания");
            RecognitionSettingsValue value;
            value.preset = held->Held();
            value.options.accepted = value.preset.accepted;
            Hand(MakeComObject<RecognitionSettings>(std::move(value)), settings);
        });
    }
    HRESULT get_ToolSettingsSource(IComToolSettingsSource** source) override {
        return Guarded(IidOf<IComSettingsFactory>(), [&] {
            ClearSlot(source);
            Hand(MakeComObject<ToolSettingsSource>(), source);
        });
    }

private:
    ~SettingsFactory() override = default;
};

}  // namespace

PresetValue PassportPreset() {
    // The key stays that of the passports-only preset it grew from, so that
    // callers that name it keep working.
    return PresetValue{"mrz-passports",
                       "Документы с машиночитаемой зоной: паспорта (TD3), карты (TD1, TD2), визы (MRV-A, MRV-B) и "
                       "внутренний паспорт РФ",
                       mrz::DocumentKinds::All()};
}

ComPtr<IComPresetCatalog> MakePresetCatalog() { return MakeComObject<PresetCatalog>(); }
ComPtr<IComSettingsFactory> MakeSettingsFactory() { return MakeComObject<SettingsFactory>(); }

}  // namespace tescaro::server
