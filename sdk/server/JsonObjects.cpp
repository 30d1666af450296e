#include "sdk/server/JsonObjects.h"

#include "sdk/mrz/Json.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/ServiceValues.h"
#include "contract/ServiceExtensions.h"

namespace tescaro::server {

namespace {

using JsonFormat = ValueObject<IComJsonFormat, IHeldJsonFormat>;
using JsonOption = ValueObject<IComJsonOption, IHeldJsonOption>;

class JsonFormats final : public ServiceObject<IComJsonFormats, IComJsonFormatsFirst> {
public:
    HRESULT Reserved7() override { return NotImplemented(IidOf<IComJsonFormats>()); }
    HRESULT get_First(IComJsonFormat** format) override { return Give(mrz::JsonFormat::Compact, format); }
    HRESULT get_Second(IComJsonFormat** format) override { return Give(mrz::JsonFormat::Indented, format); }

private:
    ~JsonFormats() override = default;
    static HRESULT Give(mrz::JsonFormat value, IComJsonFormat** format) {
        return Guarded(IidOf<IComJsonFormats>(), [&] {
            ClearSlot(format);
            Hand(MakeComObject<JsonFormat>(value), format);
        });
    }
};

class JsonOptions final : public ServiceObject<IComJsonOptions, IComJsonOptionsFirst, IComJsonOptionsMachine> {
public:
    HRESULT Reserved7() override { return NotImplemented(IidOf<IComJsonOptions>()); }
    HRESULT get_First(IComJsonOption** option) override { return Give(mrz::JsonContent::FieldsOnly, option); }
    HRESULT get_Second(IComJsonOption** option) override { return Give(mrz::JsonContent::Everything, option); }
    HRESULT get_WithMachineValues(IComJsonOption** option) override {
        return Give(mrz::JsonContent::EverythingWithMachineValues, option);
    }

private:
    ~JsonOptions() override = default;
    static HRESULT Give(mrz::JsonContent value, IComJsonOption** option) {
        return Guarded(IidOf<IComJsonOptions>(), [&] {
            ClearSlot(option);
            Hand(MakeComObject<JsonOption>(value), option);
        });
    }
};

class JsonSerializer final : public ServiceObject<IComJsonSerializer> {
public:
    HRESULT get_Formats(IComJsonFormats** formats) override {
        return Guarded(IidOf<IComJsonSerializer>(), [&] {
            ClearSlot(formats);
            Hand(MakeComObject<JsonFormats>(), formats);
        });
    }
    HRESULT get_Options(IComJsonOptions** options) override {
        return Guarded(IidOf<IComJsonSerializer>(), [&] {
            ClearSlot(options);
            Hand(MakeComObject<JsonOptions>(), options);
        });
    }
    HRESULT Serialize(IComFullData* fullData, IComJsonFormat* format, IComJsonOption* option, BSTR* json) override {
        return Guarded(IidOf<IComJsonSerializer>(), [&] {
            ClearSlot(json);
            const auto data = HeldOf<IHeldFullData>(fullData, "полные данные распознавания");
            const auto heldFormat = HeldOf<IHeldJsonFormat>(format, "формат JSON");
            const auto heldOption = HeldOf<IHeldJsonOption>(option, "параметры JSON");
            HandString(mrz::ToJson(*data->Held(), heldFormat->Held(), heldOption->Held()), json);
        });
    }

private:
    ~JsonSerializer() override = default;
};

}  // namespace

ComPtr<IComJsonSerializer> MakeJsonSerializer() { return MakeComObject<JsonSerializer>(); }

}  // namespace tescaro::server
