#include "sdk/server/Recognizer.h"

#include "sdk/engine/Engine.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/ServiceValues.h"
#include "sdk/server/ResultObjects.h"

#include <string>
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
                RecognizeImage(*engine_, heldImage->Held(), heldSettings->Held().options));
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

mrz::Report RecognizeImage(const engine::Engine& engine, const ImageData& image, const mrz::DecodeOptions& options) {
    mrz::Report first = engine.Recognize(image.pix.get(), options);
    if (image.laterPages.empty() && image.pagesInFile <= 1) return first;
    const std::string ofPages = " из " + std::to_string(image.pagesInFile);
    std::int64_t elapsed = first.elapsedMs, allocated = first.allocatedBytes;
    auto withPage = [&](mrz::Report report, std::string message) {
        report.elapsedMs = elapsed;
        report.allocatedBytes = allocated;
        report.decoded.warnings.push_back(mrz::MakeWarning(mrz::WarningCode::Page, std::move(message)));
        return report;
    };
    if (first.zone) return withPage(std::move(first), "Зона прочитана на странице 1" + ofPages + ".");
    for (std::size_t i = 0; i < image.laterPages.size(); ++i) {
        mrz::Report report = engine.Recognize(image.laterPages[i].get(), options);
        elapsed += report.elapsedMs;
        allocated += report.allocatedBytes;
        if (report.zone)
            return withPage(std::move(report), "Зона прочитана на странице " + std::to_string(i + 2) + ofPages + ".");
    }
    const std::size_t looked = 1 + image.laterPages.size();
    return withPage(std::move(first), looked < static_cast<std::size_t>(image.pagesInFile)
                                          ? "Зона не найдена на первых " + std::to_string(looked) + " страницах" +
                                                ofPages + "; остальные страницы не просматривались."
                                          : "Зона не найдена ни на одной из " + std::to_string(looked) + " страниц.");
}

}  // namespace tescaro::server
