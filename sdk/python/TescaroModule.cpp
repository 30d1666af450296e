// _tescaro: the engine for Python, behind the package tescaro (tescaro/__init__.py),
// which is the module's interface; this file is its native half.
//
// Each reading releases the GIL while the page is loaded, recognised and
// serialised, so threads read pages at the same time; the engine is
// thread-safe (sdk/engine/Engine.h) and loaded once, on the first reading.
// The result crosses as the service's JSON text (everything, with machine
// values), which the package parses: one serialiser, one schema.

#include "sdk/engine/Engine.h"
#include "sdk/engine/Pages.h"
#include "sdk/engine/ZoneTextReport.h"
#include "sdk/imageio/ImageLoader.h"
#include "sdk/mrz/Decoder.h"
#include "sdk/mrz/Json.h"

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

using namespace tescaro;

const char* ReasonName(imageio::ImageLoadFailure failure) {
    using imageio::ImageLoadFailure;
    switch (failure) {
        case ImageLoadFailure::EmptyName: return "EmptyName";
        case ImageLoadFailure::Missing: return "Missing";
        case ImageLoadFailure::IsFolder: return "IsFolder";
        case ImageLoadFailure::Unreadable: return "Unreadable";
        case ImageLoadFailure::NotAnImage: return "NotAnImage";
        case ImageLoadFailure::Truncated: return "Truncated";
        case ImageLoadFailure::TooLarge: return "TooLarge";
        case ImageLoadFailure::Unsupported: return "Unsupported";
    }
    return "Unreadable";
}

engine::Engine& TheEngine() {
    static engine::Engine engine;  // loaded on first use, never unloaded
    engine.Load();
    return engine;
}

// The options of the service's image loader: every page decoded, large pages held in grey.
imageio::LoadOptions ServiceLoadOptions() {
    imageio::LoadOptions options;
    options.maxPages = imageio::kMaxPages;
    options.grayAbovePixels = imageio::kServiceColourPagePixels;
    return options;
}

std::string Json(const mrz::Report& report) {
    return mrz::ToJson(report, mrz::JsonFormat::Compact, mrz::JsonContent::EverythingWithMachineValues);
}

// The JSON texts of a loaded image: one for the file (the service's page
// search), or one a page.
std::vector<std::string> Recognize(imageio::LoadedImage& loaded, bool eachPage) {
    engine::Engine& engine = TheEngine();
    const mrz::DecodeOptions options;
    std::vector<PIX*> pages;
    for (const auto& page : loaded.pages) pages.push_back(page.get());
    std::vector<std::string> texts;
    if (!eachPage) {
        texts.push_back(Json(engine::RecognizePages(engine, pages, loaded.pagesInFile, options)));
    } else {
        for (PIX* page : pages) texts.push_back(Json(engine.Recognize(page, options)));
    }
    return texts;
}

// What a reading gives Python: (texts, None, None), or (None, reason,
// message) for an image the loader refused.
using Outcome = py::tuple;

// Runs `read` (giving the JSON texts) without the GIL.
template <class Read>
Outcome Unlocked(Read&& read) {
    std::vector<std::string> texts;
    std::string reason, message;
    {
        py::gil_scoped_release released;
        try {
            texts = read();
        } catch (const imageio::ImageLoadError& error) {
            reason = ReasonName(error.failure);
            message = error.what();
        }
    }
    if (!reason.empty()) return py::make_tuple(py::none(), reason, message);
    py::list out;
    for (const auto& text : texts) out.append(py::bytes(text));
    return py::make_tuple(out, py::none(), py::none());
}

// A page from pixels: rows of `width` samples of `channels` bytes (1 grey;
// 3 RGB; 4 RGBA, alpha dropped), rows, samples and channels `rowStride`,
// `sampleStride` and `channelStride` bytes apart (any layout numpy has).
PixPtr PageFromPixels(const std::uint8_t* data, std::int64_t width, std::int64_t height, int channels,
                      std::int64_t rowStride, std::int64_t sampleStride, std::int64_t channelStride) {
    if (width < 1 || height < 1 || width > imageio::kMaxImageSide || height > imageio::kMaxImageSide ||
        width * height > imageio::kMaxImagePixels)
        throw imageio::ImageLoadError(imageio::ImageLoadFailure::TooLarge,
                                      "Изображение в памяти слишком велико или пусто: " + std::to_string(width) + "×" +
                                          std::to_string(height) + " точек (не более " +
                                          std::to_string(imageio::kMaxImagePixels) + " точек и " +
                                          std::to_string(imageio::kMaxImageSide) + " по стороне)");
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    PixPtr page(pixCreate(w, h, channels == 1 ? 8 : 32));
    if (!page) throw std::bad_alloc();
    if (channels != 1) pixSetSpp(page.get(), 3);
    l_uint32* words = pixGetData(page.get());
    const int wordsPerLine = pixGetWpl(page.get());
    for (int y = 0; y < h; ++y) {
        l_uint32* line = words + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        const std::uint8_t* row = data + y * rowStride;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* sample = row + x * sampleStride;
            if (channels == 1)
                SET_DATA_BYTE(line, x, sample[0]);
            else
                composeRGBPixel(sample[0], sample[channelStride], sample[2 * channelStride], line + x);
        }
    }
    return page;
}

// The file name in `path`; a name holding a NUL byte would be cut short by
// the system's calls (and another file opened): ValueError, as os.open says.
std::string FileNameOf(const py::bytes& path) {
    std::string name = path;
    if (name.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return name;
}

}  // namespace

PYBIND11_MODULE(_tescaro, module) {
    module.doc() = "The native half of the package tescaro: use the package.";

    module.def("load", [] {
        py::gil_scoped_release released;
        TheEngine();
    });

    module.def("read_file", [](const py::bytes& path, bool eachPage) {
        const std::string name = FileNameOf(path);
        return Unlocked([&] {
            imageio::LoadedImage loaded = imageio::LoadImageFile(name, ServiceLoadOptions());
            return Recognize(loaded, eachPage);
        });
    });

    module.def("read_memory", [](const py::buffer& data, bool eachPage) {
        const py::buffer_info view = data.request();
        if (view.ndim > 1 || view.itemsize != 1) throw py::type_error("image data must be bytes");
        // The bytes are read as one run from view.ptr: a buffer with steps
        // (memoryview(data)[::-1]) would be read past its end.
        if (view.ndim == 1 && view.size > 1 && view.strides[0] != 1)
            throw py::type_error("image data must be contiguous bytes, not a memoryview with steps");
        const auto* bytes = static_cast<const std::uint8_t*>(view.ptr);
        const auto size = static_cast<std::size_t>(view.size);
        return Unlocked([&] {
            imageio::LoadedImage loaded = imageio::LoadImageMemory(bytes, size, ServiceLoadOptions());
            return Recognize(loaded, eachPage);
        });
    });

    module.def("read_pixels", [](const py::buffer& pixels) {
        const py::buffer_info view = pixels.request();
        if (view.itemsize != 1 || (view.format != "B" && view.format != "b" && view.format != "c"))
            throw py::type_error("pixels must be 8-bit unsigned (numpy dtype uint8)");
        if (view.ndim != 2 && view.ndim != 3)
            throw py::type_error("pixels must be (height, width) or (height, width, channels)");
        const std::int64_t channels = view.ndim == 3 ? view.shape[2] : 1;
        if (channels != 1 && channels != 3 && channels != 4)
            throw py::type_error("pixels must have 1, 3 (RGB) or 4 (RGBA) channels");
        const auto* data = static_cast<const std::uint8_t*>(view.ptr);
        const std::int64_t height = view.shape[0], width = view.shape[1];
        const std::int64_t rowStride = view.strides[0], sampleStride = view.strides[1];
        const std::int64_t channelStride = view.ndim == 3 ? view.strides[2] : 1;
        return Unlocked([&] {
            PixPtr page =
                PageFromPixels(data, width, height, static_cast<int>(channels), rowStride, sampleStride, channelStride);
            return std::vector<std::string>{Json(TheEngine().Recognize(page.get(), mrz::DecodeOptions{}))};
        });
    });

    module.def("read_zone_text", [](const std::string& text) {
        std::string json;
        {
            py::gil_scoped_release released;
            json = Json(engine::RecognizeZoneText(text, mrz::DecodeOptions{}));
        }
        return py::bytes(json);
    });

    // For bench/python: the nanoseconds the native reading of a file takes
    // (load, recognise, serialise), without Python around it.
    module.def("native_read_nanoseconds", [](const py::bytes& path) {
        const std::string name = FileNameOf(path);
        py::gil_scoped_release released;
        TheEngine();
        const auto begin = std::chrono::steady_clock::now();
        imageio::LoadedImage loaded = imageio::LoadImageFile(name, ServiceLoadOptions());
        const auto texts = Recognize(loaded, false);
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
    });

    module.attr("MAX_IMAGE_PIXELS") = imageio::kMaxImagePixels;
}
