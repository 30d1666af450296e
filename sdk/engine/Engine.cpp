#include "sdk/engine/Engine.h"

#include "sdk/engine/AllocationMeter.h"
#include "sdk/reader/ZoneReader.h"

#include <chrono>
#include <exception>
#include <new>
#include <string>

namespace tescaro::engine {

Engine::~Engine() = default;

void Engine::Load() {
    std::lock_guard lock(mutex_);
    if (reader_) return;
    InstallPixelCounting();
    // The reader's own failure says what is missing (a font, a model); the
    // engine adds which step failed.
    try {
        reader_ = reader::ZoneReader::Create();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw LoadError(std::string("Не удалось загрузить механизм распознавания: ") + error.what());
    }
    if (!reader_) throw LoadError("Не удалось загрузить механизм распознавания");
}

void Engine::Unload() noexcept {
    std::shared_ptr<const reader::ZoneReader> dropped;  // destroyed after the lock is let go
    std::lock_guard lock(mutex_);
    dropped.swap(reader_);
}

bool Engine::Loaded() const {
    std::lock_guard lock(mutex_);
    return reader_ != nullptr;
}

std::shared_ptr<const reader::ZoneReader> Engine::Reader() const {
    std::lock_guard lock(mutex_);
    if (!reader_) throw NotLoadedError();
    return reader_;
}

void Engine::RequireLoaded() const { static_cast<void>(Reader()); }

mrz::Report Engine::Recognize(PIX* page, const mrz::DecodeOptions& options) const {
    // Held for the whole recognition, so that Unload cannot pull the models
    // from under it.
    const auto reader = Reader();

    mrz::Report report;
    report.imageWidth = pixGetWidth(page);
    report.imageHeight = pixGetHeight(page);

    const auto start = std::chrono::steady_clock::now();
    {
        AllocationMeter meter;
        {
            // The reading is a temporary: gone before the meter is read.
            const reader::PageReading reading = reader->Read(page);
            if (reading.found) {
                report.decoded = mrz::DecodeCells(reading.cells, options);
                // The reader measures the skew clockwise, the report counter-clockwise.
                report.zone =
                    mrz::ZoneGeometry{reading.left, reading.top, reading.width, reading.height, -reading.skewDegrees};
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

}  // namespace tescaro::engine
