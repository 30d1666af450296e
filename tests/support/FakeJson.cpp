// The JSON serializer and its value sets of formats and options.

#include "tests/support/FakeObjects.h"

namespace fake_detail {
namespace {

class FakeJsonFormat final : public Fake<IComJsonFormat> {
public:
    explicit FakeJsonFormat(State state) : Fake(std::move(state), "JsonFormat") {}
};

class FakeJsonFormats final : public Fake<IComJsonFormats> {
public:
    explicit FakeJsonFormats(State state) : Fake(std::move(state), "JsonFormats") {}
    HRESULT Reserved7() override { return Reserved("Reserved7"); }
    HRESULT get_Second(IComJsonFormat** format) override {
        return Object("Second", format, [&] { return Make<IComJsonFormat, FakeJsonFormat>(SharedState()); });
    }
};

class FakeJsonOption final : public Fake<IComJsonOption> {
public:
    explicit FakeJsonOption(State state) : Fake(std::move(state), "JsonOption") {}
};

class FakeJsonOptions final : public Fake<IComJsonOptions> {
public:
    explicit FakeJsonOptions(State state) : Fake(std::move(state), "JsonOptions") {}
    HRESULT Reserved7() override { return Reserved("Reserved7"); }
    HRESULT get_Second(IComJsonOption** option) override {
        return Object("Second", option, [&] { return Make<IComJsonOption, FakeJsonOption>(SharedState()); });
    }
};

class FakeJsonSerializer final : public Fake<IComJsonSerializer> {
public:
    explicit FakeJsonSerializer(State state) : Fake(std::move(state), "JsonSerializer") {}
    HRESULT get_Formats(IComJsonFormats** formats) override {
        return Object("Formats", formats, [&] { return Make<IComJsonFormats, FakeJsonFormats>(SharedState()); });
    }
    HRESULT get_Options(IComJsonOptions** options) override {
        return Object("Options", options, [&] { return Make<IComJsonOptions, FakeJsonOptions>(SharedState()); });
    }
    HRESULT Serialize(IComFullData* fullData, IComJsonFormat* format, IComJsonOption* option, BSTR* json) override {
        return Text("Serialize", json, Script().json,
                    Argument(fullData) + ", " + Argument(format) + ", " + Argument(option));
    }
};

}  // namespace

ComPtr<IComJsonSerializer> MakeJsonSerializer(const State& state) {
    return Make<IComJsonSerializer, FakeJsonSerializer>(state);
}

}  // namespace fake_detail
