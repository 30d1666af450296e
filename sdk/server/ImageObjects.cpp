#include "sdk/server/ImageObjects.h"

#include "platform/com/Utf.h"
#include "sdk/reader/ImageFile.h"
#include "sdk/engine/Engine.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/HeldValues.h"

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
            // The reader names each refusal itself (empty name, missing file,
            // folder, not an image, truncated, too large).
            Hand(MakeImage(reader::LoadImageFile(Utf16ToUtf8(BstrView(path)))), image);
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
    return MakeComObject<Image>(ImageData{std::move(pix)});
}

}  // namespace tescaro::server
