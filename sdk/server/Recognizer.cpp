#include "sdk/server/Recognizer.h"

#include "sdk/engine/Engine.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/HeldValues.h"
#include "sdk/server/ResultObjects.h"

#include <utility>

namespace tescaro::server {

namespace {

class Recognizer final : public ServiceObject<IComRecognizer> {
public:
    explicit Recognizer(std::shared_ptr<engine::Engine> engine) : engine_(std::move(engine)) {}

    HRESULT Recognize(IComImage* image, IComRecognitionSettings* settings, IComRecognitionResult** result) override {
        return Guarded(IidOf<IComRecognizer>(), [&] {
            ClearSlot(result);
            engine_->RequireLoaded();
            const auto heldImage = HeldOf<IHeldImage>(image, "изображение");
            const auto heldSettings = HeldOf<IHeldRecognitionSettings>(settings, "настройки распознавания");
            auto report = std::make_shared<const mrz::Report>(
                engine_->Recognize(heldImage->Held().pix.get(), heldSettings->Held().options));
            Hand(MakeRecognitionResult(std::move(report)), result);
        });
    }

private:
    ~Recognizer() override = default;
    const std::shared_ptr<engine::Engine> engine_;  // read-only after construction
};

}  // namespace

ComPtr<IComRecognizer> MakeRecognizer(std::shared_ptr<engine::Engine> engine) {
    return MakeComObject<Recognizer>(std::move(engine));
}

}  // namespace tescaro::server
