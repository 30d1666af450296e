#include "sdk/server/ResultObjects.h"

#include "sdk/server/Guarded.h"
#include "sdk/server/ServiceValues.h"
#include "sdk/server/Indexing.h"
#include "contract/ServiceExtensions.h"
#include "platform/text/FileName.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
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

// The status Windows gives for a file name that is taken.
constexpr HRESULT E_FILE_EXISTS = MakeStatus(0x80070050);

[[noreturn]] void ThrowCreateFailed(const std::string& path, int error) {
    if (error == EEXIST) throw ServiceError(E_FILE_EXISTS, "Файл «" + path + "» уже существует");
    throw ServiceError(E_ACCESSDENIED, "Не удалось создать файл «" + path + "»: " + std::strerror(error));
}

[[noreturn]] void ThrowWriteFailed(const std::string& path, int error) {
    throw ServiceError(E_FAIL, "Не удалось записать файл «" + path + "»: " + std::strerror(error ? error : EIO));
}

// Writes all `size` bytes to `fd`; 0, or the errno of the failure.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// `data` as a new file under `path`, there only once whole: a process killed
// while writing leaves no part of it under that name. A name already taken
// (a link to anywhere included) is never written through: E_FILE_EXISTS.
void SaveNewFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // An unnamed file in the folder, linked under the name once whole.
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        if (const int error = WriteAll(unnamed, data, size); error != 0) {
            ::close(unnamed);
            ThrowWriteFailed(path, error);
        }
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        const int error = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        ::close(unnamed);
        if (error == 0) return;
        // ENOENT: no /proc, or the folder gone (the way below tells which).
        if (error != ENOENT) ThrowCreateFailed(path, error);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        ThrowCreateFailed(path, errno);
    }
    // Where unnamed files are not supported: a hidden temporary name in the
    // same folder, given the final name once whole, removed on a failure.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = folder + "/.zone-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) ThrowCreateFailed(path, errno);
    }
    if (fd < 0) ThrowCreateFailed(path, EEXIST);
    int error = WriteAll(fd, data, size);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        ThrowWriteFailed(path, error);
    }
    // A link fails on a name taken, replacing nothing; where links are not
    // supported, a rename that replaces nothing either.
    error = ::link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (error == 0) {
        ::unlink(temporary.c_str());
        return;
    }
    if (error != EEXIST)
        error = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error == 0) return;
    ::unlink(temporary.c_str());
    ThrowCreateFailed(path, error);
}

// The zone's box on `page` with a margin of a quarter of its height (at least
// 8 pixels) each side, kept inside the page, written as PNG into a new file
// (SaveNewFile).
void WriteZoneImage(PIX* page, const mrz::ZoneGeometry& zone, const std::string& path) {
    const int margin = std::max(8, zone.height / 4);
    const int left = std::max(0, zone.x - margin), top = std::max(0, zone.y - margin);
    const int right = std::min(pixGetWidth(page), zone.x + zone.width + margin);
    const int bottom = std::min(pixGetHeight(page), zone.y + zone.height + margin);
    BOX* box = boxCreate(left, top, std::max(1, right - left), std::max(1, bottom - top));
    if (box == nullptr) throw std::bad_alloc();
    PixPtr part(pixClipRectangle(page, box, nullptr));
    boxDestroy(&box);
    if (!part) throw std::bad_alloc();
    l_uint8* data = nullptr;
    size_t size = 0;
    if (pixWriteMem(&data, &size, part.get(), IFF_PNG) != 0 || data == nullptr)
        throw ServiceError(E_FAIL, "Не удалось закодировать изображение зоны в PNG");
    const std::unique_ptr<l_uint8, void (*)(void*)> owned(data, lept_free);
    SaveNewFile(path, data, size);
}

class RecognitionResult final : public ServiceObject<IComRecognitionResult, IComRecognitionZoneImage> {
public:
    RecognitionResult(ReportPtr report, SharedPix zonePage)
        : report_(std::move(report)), zonePage_(std::move(zonePage)) {}

    HRESULT SaveZoneImage(BSTR path) override {
        HRESULT status = S_OK;
        const HRESULT failure = Guarded(IidOf<IComRecognitionZoneImage>(), [&] {
            if (!zonePage_ || !report_->zone) {
                status = S_FALSE;
                return;
            }
            WriteZoneImage(zonePage_.get(), *report_->zone, text::Utf16ToFileName(BstrView(path)));
        });
        return FAILED(failure) ? failure : status;
    }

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
    const SharedPix zonePage_;  // read-only after construction; null without a zone
};

}  // namespace

ComPtr<IComRecognitionResult> MakeRecognitionResult(std::shared_ptr<const mrz::Report> report, SharedPix zonePage) {
    return MakeComObject<RecognitionResult>(std::move(report), std::move(zonePage));
}

}  // namespace tescaro::server
