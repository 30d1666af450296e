#include "sdk/server/Guarded.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/Utf.h"
#include "sdk/engine/Engine.h"
#include "sdk/imageio/ImageLoader.h"

#include <exception>
#include <new>
#include <string>

namespace tescaro::server {

namespace {

constexpr std::u16string_view kSource = u"Tescaro.Service";

HRESULT StatusOf(imageio::ImageLoadFailure failure) {
    using imageio::ImageLoadFailure;
    switch (failure) {
        case ImageLoadFailure::Missing: return E_FILE_NOT_FOUND;
        case ImageLoadFailure::IsFolder:
        case ImageLoadFailure::Unreadable: return E_ACCESSDENIED;
        case ImageLoadFailure::EmptyName:
        case ImageLoadFailure::NotAnImage:
        case ImageLoadFailure::Truncated:
        case ImageLoadFailure::TooLarge:
        case ImageLoadFailure::Unsupported: return E_INVALIDARG;
    }
    return E_FAIL;
}

// The texts are built before the error object, so that a failure to build them
// (memory) still gives a status; ReturnError itself never throws.
HRESULT Describe(HRESULT status, const std::string& utf8, REFIID iid) noexcept {
    try {
        return ReturnError(status, Utf8ToUtf16(utf8), iid, kSource);
    } catch (...) {
        return ReturnError(status, u"", iid, kSource);
    }
}

}  // namespace

HRESULT ReportCaughtException(REFIID iid) noexcept {
    // One place decides what each kind of failure means to the client; the
    // rethrow sorts the exception being handled by its type.
    try {
        throw;
    } catch (const ServiceError& error) {
        return Describe(error.Status(), error.what(), iid);
    } catch (const engine::NotLoadedError&) {
        // The engine is loaded from Initialize to Shutdown.
        return Describe(E_ILLEGAL_METHOD_CALL, kNotInitializedText, iid);
    } catch (const engine::LoadError& error) {
        return Describe(E_FAIL, error.what(), iid);
    } catch (const imageio::ImageLoadError& error) {
        return Describe(StatusOf(error.failure), error.what(), iid);
    } catch (const std::bad_alloc&) {
        return Describe(E_OUTOFMEMORY, "Недостаточно памяти для выполнения операции", iid);
    } catch (const std::exception& error) {
        std::string text;
        try {
            text = std::string("Ошибка сервиса распознавания: ") + error.what();
        } catch (...) {}
        return Describe(E_FAIL, text, iid);
    } catch (...) {
        return Describe(E_UNEXPECTED, "Непредвиденная ошибка сервиса распознавания", iid);
    }
}

HRESULT NotImplemented(REFIID iid) noexcept {
    return Describe(E_NOTIMPL, "Этот член интерфейса сервисом не поддерживается", iid);
}

void HandString(std::string_view utf8, BSTR* slot) {
    const std::u16string text = Utf8ToUtf16(utf8);
    BSTR made = SysAllocString(text);
    if (made == nullptr) throw std::bad_alloc();
    *slot = made;
}

}  // namespace tescaro::server
