#include "sdk/imageio/DecoderModules.h"

#include "sdk/imageio/DecoderModule.h"
#include "sdk/modules/PrivateModule.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

namespace tescaro::imageio::detail {
namespace {

constexpr const char* kHeifModule = "libtescaro_heif.so";

modules::PrivateModule& HeifModule() {
    // Built on first use: the service's start costs nothing for it.
    static modules::PrivateModule heif{kHeifModule, kDecoderModuleVersion, "the HEIF decoder"};
    return heif;
}

void KeepMessage(void* target, const char* message) {
    try {
        static_cast<std::string*>(target)->assign(message ? message : "");
    } catch (...) {
        // A message lost for want of memory: the failure's kind stays.
    }
}

// Pages handed over by the module until they are moved into the image.
struct HandedPages {
    TescaroDecodeCall& call;
    ~HandedPages() {
        for (int i = 0; i < call.pageCount; ++i) pixDestroy(&call.pages[i]);
    }
};

}  // namespace

bool HeifModuleInstalled() {
    // As the module's loader finds it, without loading it.
    const std::filesystem::path folder = modules::ServiceFolder();
    struct stat status {};
    return !folder.empty() && ::stat((folder / kHeifModule).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void DecodeHeifWithModule(Decoding& d, LoadedImage& image) {
    image.format = "HEIF";
    modules::PrivateModule& module = HeifModule();
    const auto* table = static_cast<const TescaroDecoderModule*>(module.Table());
    if (table == nullptr || table->decode == nullptr)
        d.Refuse(ImageLoadFailure::Unreadable,
                 "нет модуля чтения формата HEIF (" + module.FileName() + "): программа установлена не полностью");
    std::string message;
    TescaroDecodeCall call{};
    call.data = d.data;
    call.size = d.size;
    call.origin = d.origin.c_str();
    call.options = &d.options;
    call.messageTarget = &message;
    call.setMessage = &KeepMessage;
    table->decode(&call);
    HandedPages handed{call};
    call.pageCount = std::clamp(call.pageCount, 0, kMaxPages);

    if (call.failure == kDecodeOutOfMemory) throw std::bad_alloc();
    if (call.failure == kDecodeFailedOtherwise) throw std::runtime_error(message);
    if (call.failure != 0) {
        const int kind = call.failure - 1;
        if (kind < 0 || kind > static_cast<int>(ImageLoadFailure::Unsupported)) throw std::runtime_error(message);
        throw ImageLoadError(static_cast<ImageLoadFailure>(kind), message);
    }
    image.pages.reserve(static_cast<std::size_t>(call.pageCount));
    for (int i = 0; i < call.pageCount; ++i) {
        image.pages.emplace_back(call.pages[i]);
        call.pages[i] = nullptr;
    }
    call.pageCount = 0;
    image.pagesInFile = call.pagesInFile;
}

}  // namespace tescaro::imageio::detail
