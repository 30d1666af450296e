#include "sdk/server/Engine.h"

#include "sdk/reader/ZoneReader.h"
#include "sdk/server/AllocationMeter.h"
#include "sdk/server/ServiceError.h"

#include <exception>
#include <string>

namespace tescaro::server {

Engine::~Engine() = default;

void Engine::Load() {
    std::lock_guard lock(mutex_);
    if (reader_) return;
    InstallPixelCounting();
    // The reader's own failure says what is missing (a font, a model); the
    // service adds which step failed.
    try {
        reader_ = reader::ZoneReader::Create();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        throw ServiceError(E_FAIL, std::string("Не удалось загрузить механизм распознавания: ") + error.what());
    }
    if (!reader_) throw ServiceError(E_FAIL, "Не удалось загрузить механизм распознавания");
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
    if (!reader_) throw ServiceError(E_ILLEGAL_METHOD_CALL, kNotInitializedText);
    return reader_;
}

void Engine::RequireLoaded() const { static_cast<void>(Reader()); }

}  // namespace tescaro::server
