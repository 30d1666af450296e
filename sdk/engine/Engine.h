#pragma once
// The recognition engine: the one way to read a passport page outside COM.
// The in-process server (sdk/server), the benchmarks and the fuzzer all go
// through it, so what they measure or try is what the service does.
//
// In:  a page already decoded into a Leptonica image (see
//      sdk/imageio/ImageLoader.h for loading one from a file or from memory) and
//      the decoder's options.
// Out: an mrz::Report by value: the decoded zone (or the status
//      ZoneNotFound), where the zone lies on the page, the page's size, and
//      what the recognition cost (milliseconds on the steady clock, bytes of
//      image buffers by AllocationMeter, the same whatever other threads do).
//      The report owns everything in it.
//
// Ownership: the engine owns its models (the zone reader and its glyph
// models), made by Load and dropped by Unload. The page stays the caller's:
// Recognize only reads it and keeps nothing of it.
//
// Threads: every member may be called from any thread, at the same time as any
// other. Recognitions run in parallel; a recognition that is running when
// Unload is called finishes on the models it started with, which go when the
// last such recognition ends.
//
//   tescaro::engine::Engine engine;
//   engine.Load();                                  // once; models take a while
//   const mrz::Report report = engine.Recognize(page.get(), {});

#include "sdk/common/Pix.h"
#include "sdk/mrz/Decoder.h"
#include "sdk/mrz/Report.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tescaro::reader {
class ZoneReader;
}

namespace tescaro::engine {

// Load could not make the models. The text (Russian, UTF-8, as the service
// reports it) says what is missing: a font, a model.
class LoadError : public std::runtime_error {
public:
    explicit LoadError(const std::string& description) : std::runtime_error(description) {}
};

// A member that needs the models was called before Load or after Unload.
class NotLoadedError : public std::logic_error {
public:
    NotLoadedError() : std::logic_error("Механизм распознавания не загружен") {}
};

class Engine {
public:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // Makes the models unless they are loaded, and has Leptonica allocate
    // image buffers through the counting allocator from then on. Throws
    // LoadError, or std::bad_alloc.
    void Load();
    // Drops the models; a recognition already running keeps its own reference.
    void Unload() noexcept;
    bool Loaded() const;
    // Throws NotLoadedError unless the models are loaded.
    void RequireLoaded() const;

    // Finds, reads and decodes the zone of `page` (not null; only read).
    // Throws NotLoadedError unless loaded, std::bad_alloc; a page without a
    // zone is a report with status ZoneNotFound, not an exception.
    mrz::Report Recognize(PIX* page, const mrz::DecodeOptions& options) const;

private:
    std::shared_ptr<const reader::ZoneReader> Reader() const;

    mutable std::mutex mutex_;
    std::shared_ptr<const reader::ZoneReader> reader_;  // guarded by mutex_
};

}  // namespace tescaro::engine
