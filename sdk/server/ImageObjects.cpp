#include "sdk/server/ImageObjects.h"

#include "platform/com/Utf.h"
#include "sdk/engine/Engine.h"
#include "sdk/imageio/ImageLoader.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/ServiceValues.h"

#include <utility>

namespace tescaro::server {

namespace {

using Image = ValueObject<IComImage, IHeldImage>;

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
            imageio::LoadedImage loaded = imageio::LoadImageFile(Utf16ToUtf8(BstrView(path)), options);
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
