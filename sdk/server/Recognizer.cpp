#include "sdk/server/Recognizer.h"

#include "sdk/reader/ZoneReader.h"
#include "sdk/server/AllocationMeter.h"
#include "sdk/server/Engine.h"
#include "sdk/server/Guarded.h"
#include "sdk/server/HeldValues.h"
#include "sdk/server/ResultObjects.h"

#include <chrono>
#include <utility>

namespace tescaro::server {

namespace {

class Recognizer final : public ServiceObject<IComRecognizer> {
public:
    explicit Recognizer(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

    HRESULT Recognize(IComImage* image, IComRecognitionSettings* settings, IComRecognitionResult** result) override {
        return Guarded(IidOf<IComRecognizer>(), [&] {
            ClearSlot(result);
            const auto reader = engine_->Reader();
            const auto heldImage = HeldOf<IHeldImage>(image, "изображение");
            const auto heldSettings = HeldOf<IHeldRecognitionSettings>(settings, "настройки распознавания");
            auto report = std::make_shared<const mrz::Report>(
                RecognizePage(*reader, heldImage->Held().pix.get(), heldSettings->Held().options));
            Hand(MakeRecognitionResult(std::move(report)), result);
        });
    }

private:
    ~Recognizer() override = default;
    const std::shared_ptr<Engine> engine_;  // read-only after construction
};

}  // namespace

ComPtr<IComRecognizer> MakeRecognizer(std::shared_ptr<Engine> engine) {
    return MakeComObject<Recognizer>(std::move(engine));
}

mrz::Report RecognizePage(const reader::ZoneReader& reader, PIX* image, const mrz::DecodeOptions& options) {
    mrz::Report report;
    report.imageWidth = pixGetWidth(image);
    report.imageHeight = pixGetHeight(image);

    const auto start = std::chrono::steady_clock::now();
    {
        AllocationMeter meter;
        {
            // The reading is a temporary: gone before the meter is read.
            const reader::ZoneReading reading = reader.Read(image);
            if (reading.found) {
                report.decoded = mrz::DecodeCells(reading.cells, options);
                // The reader measures the skew clockwise, the report counter-clockwise.
                report.zone = mrz::ZoneGeometry{reading.left, reading.top, reading.width, reading.height,
                                                -reading.skewDegrees};
            } else {
                report.decoded = mrz::ZoneNotFound();
            }
        }
        report.allocatedBytes = meter.Bytes();
    }
    report.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return report;
}

}  // namespace tescaro::server
