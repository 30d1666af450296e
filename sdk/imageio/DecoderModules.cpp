#include "sdk/imageio/DecoderModules.h"

#include "sdk/imageio/DecoderModule.h"
#include "sdk/modules/PrivateModule.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace tescaro::imageio::detail {
namespace {

struct LoadedDecoder {
    LoadedDecoder(const char* formatName, const char* fileName)
        : format(formatName), module(fileName, "TescaroModuleEntry") {}

    const char* format;
    modules::PrivateModule module;
    std::once_flag checked;
    const TescaroDecoderModule* table = nullptr;  // written once under checked
    std::string error;  // written once under checked
};

LoadedDecoder& DecoderOf(ModuleDecoder decoder) {
    // Built on first use of each: the service's start costs nothing for them.
    if (decoder == ModuleDecoder::Heif) {
        static LoadedDecoder heif("HEIF", "libtescaro_heif.so");
        return heif;
    }
    static LoadedDecoder pdf("PDF", "libtescaro_pdf.so");
    return pdf;
}

// The module's table, or null with the reason kept; the reason goes to
// standard error once, at the first file that needed the module: a batch
// of such files gives one line, each file its refusal.
const TescaroDecoderModule* TableOf(LoadedDecoder& loaded) {
    std::call_once(loaded.checked, [&loaded] {
        void* entry = loaded.module.Entry();
        if (entry == nullptr) {
            loaded.error = loaded.module.Error();
        } else {
            const TescaroDecoderModule* table = reinterpret_cast<TescaroDecoderModuleEntry>(entry)();
            if (table == nullptr || table->version != kDecoderModuleVersion || table->decode == nullptr)
                loaded.error = "module " + loaded.module.FileName() + " is broken: it is of another version";
            else
                loaded.table = table;
        }
        if (!loaded.table)
            std::fprintf(stderr, "tescaro: the %s decoder is unavailable: %s\n", loaded.format, loaded.error.c_str());
    });
    return loaded.table;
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
    LoadedDecoder& loaded = DecoderOf(decoder);
    image.format = loaded.format;
    const TescaroDecoderModule* table = TableOf(loaded);
    if (table == nullptr)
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
    if (call.pageCount < 0 || call.pageCount > kMaxPages) call.pageCount = 0;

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
