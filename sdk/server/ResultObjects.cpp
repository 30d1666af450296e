#include "sdk/server/ResultObjects.h"

#include "sdk/server/Guarded.h"
#include "sdk/server/ServiceValues.h"
#include "sdk/server/Indexing.h"

#include <utility>

namespace tescaro::server {

namespace {

using ReportPtr = std::shared_ptr<const mrz::Report>;
using FullData = ValueObject<IComFullData, IHeldFullData>;

class RecognizedField final : public ServiceObject<IComRecognizedField> {
public:
    RecognizedField(ReportPtr report, std::size_t index) : report_(std::move(report)), index_(index) {}

    HRESULT get_Name(BSTR* name) override {
        return Guarded(IidOf<IComRecognizedField>(), [&] {
            ClearSlot(name);
            HandString(Field().name, name);
        });
    }
    HRESULT get_Value(BSTR* value) override {
        return Guarded(IidOf<IComRecognizedField>(), [&] {
            ClearSlot(value);
            HandString(Field().value, value);
        });
    }

private:
    ~RecognizedField() override = default;
    const mrz::Field& Field() const { return report_->decoded.fields[index_]; }

    const ReportPtr report_;
    const std::size_t index_;
};

class RecognizedFieldCollection final : public ServiceObject<IComRecognizedFieldCollection> {
public:
    explicit RecognizedFieldCollection(ReportPtr report) : report_(std::move(report)) {}

    HRESULT get_Count(std::int32_t* count) override {
        return Guarded(IidOf<IComRecognizedFieldCollection>(), [&] {
            ClearSlot(count);
            *count = CountOf(report_->decoded.fields);
        });
    }
    HRESULT get_Item(std::int32_t index, IComRecognizedField** field) override {
        return Guarded(IidOf<IComRecognizedFieldCollection>(), [&] {
            ClearSlot(field);
            const std::size_t at = CheckedIndex(index, report_->decoded.fields.size(), "поля");
            Hand(MakeComObject<RecognizedField>(report_, at), field);
        });
    }

private:
    ~RecognizedFieldCollection() override = default;
    const ReportPtr report_;
};

class RecognizedData final : public ServiceObject<IComRecognizedData> {
public:
    explicit RecognizedData(ReportPtr report) : report_(std::move(report)) {}

    HRESULT Reserved7() override { return NotImplemented(IidOf<IComRecognizedData>()); }
    HRESULT Reserved8() override { return NotImplemented(IidOf<IComRecognizedData>()); }
    HRESULT get_Fields(IComRecognizedFieldCollection** fields) override {
        return Guarded(IidOf<IComRecognizedData>(), [&] {
            ClearSlot(fields);
            Hand(MakeComObject<RecognizedFieldCollection>(report_), fields);
        });
    }

private:
    ~RecognizedData() override = default;
    const ReportPtr report_;
};

class RecognitionStatus final : public ServiceObject<IComRecognitionStatus> {
public:
    explicit RecognitionStatus(ReportPtr report) : report_(std::move(report)) {}

    HRESULT Reserved7() override { return NotImplemented(IidOf<IComRecognitionStatus>()); }
    HRESULT Reserved8() override { return NotImplemented(IidOf<IComRecognitionStatus>()); }
    HRESULT Reserved9() override { return NotImplemented(IidOf<IComRecognitionStatus>()); }
    HRESULT Reserved10() override { return NotImplemented(IidOf<IComRecognitionStatus>()); }
    HRESULT get_Name(BSTR* name) override {
        return Guarded(IidOf<IComRecognitionStatus>(), [&] {
            ClearSlot(name);
            HandString(mrz::StatusName(report_->decoded.status), name);
        });
    }

private:
    ~RecognitionStatus() override = default;
    const ReportPtr report_;
};

class WarningCode final : public ServiceObject<IComWarningCode> {
public:
    WarningCode(ReportPtr report, std::size_t index) : report_(std::move(report)), index_(index) {}

    HRESULT Reserved7() override { return NotImplemented(IidOf<IComWarningCode>()); }
    HRESULT Reserved8() override { return NotImplemented(IidOf<IComWarningCode>()); }
    HRESULT get_Name(BSTR* name) override {
        return Guarded(IidOf<IComWarningCode>(), [&] {
            ClearSlot(name);
            HandString(report_->decoded.warnings[index_].code, name);
        });
    }

private:
    ~WarningCode() override = default;
    const ReportPtr report_;
    const std::size_t index_;
};

class RecognitionWarning final : public ServiceObject<IComRecognitionWarning> {
public:
    RecognitionWarning(ReportPtr report, std::size_t index) : report_(std::move(report)), index_(index) {}

    HRESULT get_Code(IComWarningCode** code) override {
        return Guarded(IidOf<IComRecognitionWarning>(), [&] {
            ClearSlot(code);
            Hand(MakeComObject<WarningCode>(report_, index_), code);
        });
    }
    HRESULT Reserved8() override { return NotImplemented(IidOf<IComRecognitionWarning>()); }
    HRESULT get_Message(BSTR* message) override {
        return Guarded(IidOf<IComRecognitionWarning>(), [&] {
            ClearSlot(message);
            HandString(report_->decoded.warnings[index_].message, message);
        });
    }

private:
    ~RecognitionWarning() override = default;
    const ReportPtr report_;
    const std::size_t index_;
};

class RecognitionWarningCollection final : public ServiceObject<IComRecognitionWarningCollection> {
public:
    explicit RecognitionWarningCollection(ReportPtr report) : report_(std::move(report)) {}

    HRESULT get_Count(std::int32_t* count) override {
        return Guarded(IidOf<IComRecognitionWarningCollection>(), [&] {
            ClearSlot(count);
            *count = CountOf(report_->decoded.warnings);
        });
    }
    HRESULT get_Item(std::int32_t index, IComRecognitionWarning** warning) override {
        return Guarded(IidOf<IComRecognitionWarningCollection>(), [&] {
            ClearSlot(warning);
            const std::size_t at = CheckedIndex(index, report_->decoded.warnings.size(), "предупреждения");
            Hand(MakeComObject<RecognitionWarning>(report_, at), warning);
        });
    }

private:
    ~RecognitionWarningCollection() override = default;
    const ReportPtr report_;
};

class RecognitionDiagnostics final : public ServiceObject<IComRecognitionDiagnostics> {
public:
    explicit RecognitionDiagnostics(ReportPtr report) : report_(std::move(report)) {}

    HRESULT get_Status(IComRecognitionStatus** status) override {
        return Guarded(IidOf<IComRecognitionDiagnostics>(), [&] {
            ClearSlot(status);
            Hand(MakeComObject<RecognitionStatus>(report_), status);
        });
    }
    HRESULT get_Message(BSTR* message) override {
        return Guarded(IidOf<IComRecognitionDiagnostics>(), [&] {
            ClearSlot(message);
            HandString(report_->decoded.message, message);
        });
    }
    HRESULT Reserved9() override { return NotImplemented(IidOf<IComRecognitionDiagnostics>()); }
    HRESULT get_AllocatedMemory(std::int64_t* bytes) override {
        return Guarded(IidOf<IComRecognitionDiagnostics>(), [&] {
            ClearSlot(bytes);
            *bytes = report_->allocatedBytes;
        });
    }
    HRESULT get_ElapsedTime(std::int64_t* milliseconds) override {
        return Guarded(IidOf<IComRecognitionDiagnostics>(), [&] {
            ClearSlot(milliseconds);
            *milliseconds = report_->elapsedMs;
        });
    }
    HRESULT get_Warnings(IComRecognitionWarningCollection** warnings) override {
        return Guarded(IidOf<IComRecognitionDiagnostics>(), [&] {
            ClearSlot(warnings);
            Hand(MakeComObject<RecognitionWarningCollection>(report_), warnings);
        });
    }

private:
    ~RecognitionDiagnostics() override = default;
    const ReportPtr report_;
};

class RecognitionResult final : public ServiceObject<IComRecognitionResult> {
public:
    explicit RecognitionResult(ReportPtr report) : report_(std::move(report)) {}

    HRESULT Reserved7() override { return NotImplemented(IidOf<IComRecognitionResult>()); }
    HRESULT Reserved8() override { return NotImplemented(IidOf<IComRecognitionResult>()); }
    HRESULT Reserved9() override { return NotImplemented(IidOf<IComRecognitionResult>()); }
    HRESULT Reserved10() override { return NotImplemented(IidOf<IComRecognitionResult>()); }
    HRESULT Reserved11() override { return NotImplemented(IidOf<IComRecognitionResult>()); }
    HRESULT Reserved12() override { return NotImplemented(IidOf<IComRecognitionResult>()); }
    HRESULT get_Diagnostics(IComRecognitionDiagnostics** diagnostics) override {
        return Guarded(IidOf<IComRecognitionResult>(), [&] {
            ClearSlot(diagnostics);
            Hand(MakeComObject<RecognitionDiagnostics>(report_), diagnostics);
        });
    }
    HRESULT get_Data(IComRecognizedData** data) override {
        return Guarded(IidOf<IComRecognitionResult>(), [&] {
            ClearSlot(data);
            Hand(MakeComObject<RecognizedData>(report_), data);
        });
    }
    HRESULT get_FullData(IComFullData** fullData) override {
        return Guarded(IidOf<IComRecognitionResult>(), [&] {
            ClearSlot(fullData);
            Hand(MakeComObject<FullData>(report_), fullData);
        });
    }

private:
    ~RecognitionResult() override = default;
    const ReportPtr report_;
};

}  // namespace

ComPtr<IComRecognitionResult> MakeRecognitionResult(std::shared_ptr<const mrz::Report> report) {
    return MakeComObject<RecognitionResult>(std::move(report));
}

}  // namespace tescaro::server
