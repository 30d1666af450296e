// The module side of DecoderModule.h, built into each decoder module with
// TESCARO_MODULE_DECODER naming its decoder and TESCARO_MODULE_FORMAT its format.

#include "sdk/imageio/Decoding.h"
#include "sdk/imageio/DecoderModule.h"

#include <exception>
#include <new>

namespace {

using namespace tescaro::imageio;

void Fail(TescaroDecodeCall& call, int failure, const char* message) noexcept {
    call.failure = failure;
    if (call.setMessage != nullptr) call.setMessage(call.messageTarget, message);
}

void Decode(TescaroDecodeCall* call) {
    if (call == nullptr) return;
    if (call->options == nullptr) {
        Fail(*call, kDecodeFailedOtherwise, "the " TESCARO_MODULE_FORMAT " decoder was called without options");
        return;
    }
    // The module's own Decoding: its refusals are caught here, whole, and
    // handed over as a kind and a message.
    try {
        detail::Decoding d(call->data, call->size, call->origin ? call->origin : "", *call->options);
        LoadedImage image;
        detail::TESCARO_MODULE_DECODER(d, image);
        if (image.pages.size() > static_cast<std::size_t>(kMaxPages)) d.Damaged(TESCARO_MODULE_FORMAT);
        call->pagesInFile = image.pagesInFile;
        call->pageCount = 0;
        for (tescaro::PixPtr& page : image.pages) call->pages[call->pageCount++] = page.release();
    } catch (const ImageLoadError& error) {
        Fail(*call, 1 + static_cast<int>(error.failure), error.what());
    } catch (const std::bad_alloc&) {
        Fail(*call, kDecodeOutOfMemory, "");
    } catch (const std::exception& error) {
        Fail(*call, kDecodeFailedOtherwise, error.what());
    } catch (...) {
        Fail(*call, kDecodeFailedOtherwise, "unknown error in the " TESCARO_MODULE_FORMAT " decoder");
    }
}

const TescaroDecoderModule kModule{kDecoderModuleVersion, TESCARO_MODULE_FORMAT, &Decode};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TescaroDecoderModule* TescaroModuleEntry() { return &kModule; }
