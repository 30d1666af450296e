#include "sdk/server/ImageObjects.h"

#include "platform/com/Utf.h"
#include "platform/text/FileName.h"
#include "sdk/engine/Engine.h"
#include "sdk/imageio/ImageLoader.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/Indexing.h"
#include "sdk/server/ServiceValues.h"
#include "contract/ServiceExtensions.h"

#include <new>
#include <utility>

namespace tescaro::server {

namespace {

// An image also hands out its pages one by one (IComImagePages).
class Image final : public ServiceObject<IComImage, IHeldImage, IComImagePages> {
public:
    explicit Image(ImageData data) : data_(std::move(data)) {}
    const ImageData& Held() const noexcept override { return data_; }

    HRESULT get_PageCount(std::int32_t* count) override {
        return Guarded(IidOf<IComImagePages>(), [&] {
            ClearSlot(count);
            *count = static_cast<std::int32_t>(1 + data_.laterPages.size());
        });
    }
    HRESULT get_PagesInFile(std::int32_t* count) override {
        return Guarded(IidOf<IComImagePages>(), [&] {
            ClearSlot(count);
            *count = data_.pagesInFile;
        });
    }
    HRESULT get_Page(std::int32_t index, IComImage** page) override {
        return Guarded(IidOf<IComImagePages>(), [&] {
            ClearSlot(page);
            const std::size_t at = CheckedIndex(index, 1 + data_.laterPages.size(), "страницы");
            // Another reference on the same read-only pixels, not a copy.
            ImageData one;
            one.pix = at == 0 ? data_.pix : data_.laterPages[at - 1];
            Hand(MakeComObject<Image>(std::move(one)), page);
        });
    }

private:
    ~Image() override = default;
    const ImageData data_;
};

class ImageLoader final : public ServiceObject<IComImageLoader> {
public:
    explicit ImageLoader(std::shared_ptr<engine::Engine> engine) : engine_(std::move(engine)) {}

    HRESULT LoadFromFile(BSTR path, IComImage** image) override {
        return Guarded(IidOf<IComImageLoader>(), [&] {
            ClearSlot(image);
            engine_->RequireLoaded();
            // The loader names each refusal itself (empty name, missing file,
            // folder, not an image, truncated, too large).
            imageio::LoadOptions options;
            options.maxPages = imageio::kMaxPages;
            // Recognition reads only a page's luminance, and nothing else of an
            // image reads its pixels: a large page is held in grey (the same
            // luminance, to the bit), a quarter of the memory of colour.
            options.grayAbovePixels = imageio::kServiceColourPagePixels;
            // The name's bytes as the client meant them: a byte that is not
            // UTF-8 comes as an escaped lone surrogate (platform/text/FileName.h).
            imageio::LoadedImage loaded = imageio::LoadImageFile(text::Utf16ToFileName(BstrView(path)), options);
            ImageData data;
            data.pix = std::move(loaded.pages.front());
            for (std::size_t i = 1; i < loaded.pages.size(); ++i) data.laterPages.push_back(std::move(loaded.pages[i]));
            data.pagesInFile = loaded.pagesInFile;
            Hand(MakeComObject<Image>(std::move(data)), image);
        });
    }

private:
    ~ImageLoader() override = default;
    const std::shared_ptr<engine::Engine> engine_;  // read-only after construction
};

}  // namespace

ComPtr<IComImageLoader> MakeImageLoader(std::shared_ptr<engine::Engine> engine) {
    return MakeComObject<ImageLoader>(std::move(engine));
}

ComPtr<IComImage> MakeImage(PixPtr pix) {
    if (!pix) throw ServiceError(E_FAIL, "Изображение отсутствует");
    ImageData data;
    data.pix = std::move(pix);
    return MakeComObject<Image>(std::move(data));
}

}  // namespace tescaro::server
