#pragma once
// The recognition engine behind the service's objects: loaded by Initialize,
// dropped by Shutdown. The service and every sub-service share one Engine; a
// member that needs it asks for it and fails with a clear description while
// it is not loaded.

#include <memory>
#include <mutex>

namespace tescaro::reader {
class ZoneReader;
}

namespace tescaro::server {

class Engine {
public:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // Loads the zone reader (its glyph models) unless it is loaded. Throws
    // ServiceError naming what is missing.
    void Load();
    // Drops the reader; a recognition already running keeps its own reference.
    void Unload() noexcept;
    bool Loaded() const;

    // The loaded reader; throws ServiceError (E_ILLEGAL_METHOD_CALL) before
    // Load or after Unload.
    std::shared_ptr<const reader::ZoneReader> Reader() const;
    // Throws the same failure as Reader when nothing is loaded.
    void RequireLoaded() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const reader::ZoneReader> reader_;  // guarded by mutex_
};

}  // namespace tescaro::server
