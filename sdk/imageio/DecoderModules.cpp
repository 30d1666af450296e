#include "sdk/imageio/DecoderModules.h"

#include "sdk/imageio/DecoderModule.h"
#include "sdk/imageio/DecodingWorker.h"
#include "sdk/modules/PrivateModule.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace tescaro::imageio::detail {
namespace {

struct LoadedDecoder {
    const char* format;
    modules::PrivateModule module;
};

LoadedDecoder& HeifDecoder() {
    // Built on first use: the service's start costs nothing for it.
    static LoadedDecoder heif{"HEIF", {"libtescaro_heif.so", kDecoderModuleVersion, "the HEIF decoder"}};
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

void DecodeInModule(ModuleDecoder decoder, Decoding& d, LoadedImage& image) {
    if (decoder == ModuleDecoder::Pdf) return DecodePdfInWorker(d, image);
    LoadedDecoder& loaded = HeifDecoder();
    image.format = loaded.format;
    const auto* table = static_cast<const TescaroDecoderModule*>(loaded.module.Table());
    if (table == nullptr || table->decode == nullptr)
        d.Refuse(ImageLoadFailure::Unreadable, std::string("нет модуля чтения формата ") + loaded.format + " (" +
                                                   loaded.module.FileName() + "): программа установлена не полностью");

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
