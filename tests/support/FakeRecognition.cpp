// The recognition result: recognised fields, diagnostics with warnings, and
// the full data for the serializer.

#include "tests/support/FakeObjects.h"

#include <algorithm>
#include <cstddef>

namespace fake_detail {
namespace {

// The item at `index` of `items`, or nothing when out of range.
template <class Item>
const Item* ItemAt(const std::vector<Item>& items, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return nullptr;
    return &items[static_cast<std::size_t>(index)];
}

class FakeRecognizedField final : public Fake<IComRecognizedField> {
public:
    FakeRecognizedField(State state, FakeField field)
        : Fake(std::move(state), "RecognizedField"), field_(std::move(field)) {}
    HRESULT get_Name(BSTR* name) override { return Text("Name", name, field_.name); }
    HRESULT get_Value(BSTR* value) override { return Text("Value", value, field_.value); }

private:
    // The values of the field when it was handed out.
    const FakeField field_;
};

class FakeRecognizedFieldCollection final : public Fake<IComRecognizedFieldCollection> {
public:
    explicit FakeRecognizedFieldCollection(State state) : Fake(std::move(state), "RecognizedFieldCollection") {}
    HRESULT get_Count(std::int32_t* count) override {
        const auto items = static_cast<std::int32_t>(Script().fields.size());
        return Value("Count", count, Script().fieldCount.value_or(items));
    }
    HRESULT get_Item(std::int32_t index, IComRecognizedField** field) override {
        return Object(
            "Item", field,
            [&] {
                ComPtr<IComRecognizedField> made;
                if (const FakeField* item = ItemAt(Script().fields, index))
                    made.Attach(new FakeRecognizedField(SharedState(), *item));
                return made;
            },
            Argument(index));
    }
};

class FakeRecognizedData final : public Fake<IComRecognizedData> {
public:
    explicit FakeRecognizedData(State state) : Fake(std::move(state), "RecognizedData") {}
    HRESULT Reserved7() override { return Reserved("Reserved7"); }
    HRESULT Reserved8() override { return Reserved("Reserved8"); }
    HRESULT get_Fields(IComRecognizedFieldCollection** fields) override {
        return Object("Fields", fields, [&] {
            return Make<IComRecognizedFieldCollection, FakeRecognizedFieldCollection>(SharedState());
        });
    }
};

class FakeRecognitionStatus final : public Fake<IComRecognitionStatus> {
public:
    explicit FakeRecognitionStatus(State state) : Fake(std::move(state), "RecognitionStatus") {}
    HRESULT Reserved7() override { return Reserved("Reserved7"); }
    HRESULT Reserved8() override { return Reserved("Reserved8"); }
    HRESULT Reserved9() override { return Reserved("Reserved9"); }
    HRESULT Reserved10() override { return Reserved("Reserved10"); }
    HRESULT get_Name(BSTR* name) override { return Text("Name", name, Script().statusName); }
};

class FakeWarningCode final : public Fake<IComWarningCode> {
public:
    FakeWarningCode(State state, FakeText name) : Fake(std::move(state), "WarningCode"), name_(std::move(name)) {}
    HRESULT Reserved7() override { return Reserved("Reserved7"); }
    HRESULT Reserved8() override { return Reserved("Reserved8"); }
    HRESULT get_Name(BSTR* name) override { return Text("Name", name, name_); }

private:
    const FakeText name_;
};

class FakeRecognitionWarning final : public Fake<IComRecognitionWarning> {
public:
    FakeRecognitionWarning(State state, FakeWarning warning)
        : Fake(std::move(state), "RecognitionWarning"), warning_(std::move(warning)) {}
    HRESULT get_Code(IComWarningCode** code) override {
        return Object("Code", code, [&] {
            ComPtr<IComWarningCode> made;
            made.Attach(new FakeWarningCode(SharedState(), warning_.code));
            return made;
        });
    }
    HRESULT Reserved8() override { return Reserved("Reserved8"); }
    HRESULT get_Message(BSTR* message) override { return Text("Message", message, warning_.message); }

private:
    const FakeWarning warning_;
};

class FakeRecognitionWarningCollection final : public Fake<IComRecognitionWarningCollection> {
public:
    explicit FakeRecognitionWarningCollection(State state) : Fake(std::move(state), "RecognitionWarningCollection") {}
    HRESULT get_Count(std::int32_t* count) override { return Value("Count", count, NextCount()); }
    HRESULT get_Item(std::int32_t index, IComRecognitionWarning** warning) override {
        return Object(
            "Item", warning,
            [&] {
                ComPtr<IComRecognitionWarning> made;
                if (const FakeWarning* item = ItemAt(Script().warnings, index))
                    made.Attach(new FakeRecognitionWarning(SharedState(), *item));
                return made;
            },
            Argument(index));
    }

private:
    // The answers of successive Count calls, of every collection of the
    // script, come from warningCounts in turn.
    std::int32_t NextCount() const {
        const auto& counts = Script().warningCounts;
        if (counts.empty()) return static_cast<std::int32_t>(Script().warnings.size());
        // Read before this call is counted: the number of earlier Count calls.
        const auto earlier = static_cast<std::size_t>(SharedState()->callCounts["RecognitionWarningCollection.Count"]);
        return counts[std::min(earlier, counts.size() - 1)];
    }
};

class FakeRecognitionDiagnostics final : public Fake<IComRecognitionDiagnostics> {
public:
    explicit FakeRecognitionDiagnostics(State state) : Fake(std::move(state), "RecognitionDiagnostics") {}
    HRESULT get_Status(IComRecognitionStatus** status) override {
        return Object("Status", status,
                      [&] { return Make<IComRecognitionStatus, FakeRecognitionStatus>(SharedState()); });
    }
    HRESULT get_Message(BSTR* message) override { return Text("Message", message, Script().diagnosticsMessage); }
    HRESULT Reserved9() override { return Reserved("Reserved9"); }
    HRESULT get_AllocatedMemory(std::int64_t* bytes) override {
        return Value("AllocatedMemory", bytes, Script().allocatedMemory);
    }
    HRESULT get_ElapsedTime(std::int64_t* milliseconds) override {
        return Value("ElapsedTime", milliseconds, Script().elapsedTime);
    }
    HRESULT get_Warnings(IComRecognitionWarningCollection** warnings) override {
        return Object("Warnings", warnings, [&] {
            return Make<IComRecognitionWarningCollection, FakeRecognitionWarningCollection>(SharedState());
        });
    }
};

class FakeFullData final : public Fake<IComFullData> {
public:
    explicit FakeFullData(State state) : Fake(std::move(state), "FullData") {}
};

class FakeRecognitionResult final : public Fake<IComRecognitionResult> {
public:
    explicit FakeRecognitionResult(State state) : Fake(std::move(state), "RecognitionResult") {}
    HRESULT Reserved7() override { return Reserved("Reserved7"); }
    HRESULT Reserved8() override { return Reserved("Reserved8"); }
    HRESULT Reserved9() override { return Reserved("Reserved9"); }
    HRESULT Reserved10() override { return Reserved("Reserved10"); }
    HRESULT Reserved11() override { return Reserved("Reserved11"); }
    HRESULT Reserved12() override { return Reserved("Reserved12"); }
    HRESULT get_Diagnostics(IComRecognitionDiagnostics** diagnostics) override {
        return Object("Diagnostics", diagnostics,
                      [&] { return Make<IComRecognitionDiagnostics, FakeRecognitionDiagnostics>(SharedState()); });
    }
    HRESULT get_Data(IComRecognizedData** data) override {
        return Object("Data", data, [&] { return Make<IComRecognizedData, FakeRecognizedData>(SharedState()); });
    }
    HRESULT get_FullData(IComFullData** fullData) override {
        return Object("FullData", fullData, [&] { return Make<IComFullData, FakeFullData>(SharedState()); });
    }
};

}  // namespace

ComPtr<IComRecognitionResult> MakeRecognitionResult(const State& state) {
    return Make<IComRecognitionResult, FakeRecognitionResult>(state);
}

}  // namespace fake_detail
