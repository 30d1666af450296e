// Peak memory of loading and recognising one image file, as the service does
// it (LoadFromFile's options, then the engine), for bench/loader/run to
// measure with /usr/bin/time -v. Also writes the large pages it measures.
//
//   loader_bench make <folder>      the largest accepted PNG, JPEG and TIFF
//   loader_bench load <file>        load (all pages) and recognise each page
//   loader_bench leptonica <file>   Leptonica's pixRead and recognise, for comparison
//   loader_bench digest <file>...   a digest of every page the loader gives (size,
//                                   depth, samples, resolution, every pixel), to
//                                   check that a change to a decoder gives the same
//                                   pages; also with the service's options

#include "sdk/engine/Engine.h"
#include "sdk/imageio/ImageLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using tescaro::PixPtr;

// A 10000 x 10000 light page with dark blocks: 100 megapixels, the largest
// accepted. The PNG is RGBA and compresses to well under a megabyte.
int Make(const std::string& folder) {
    constexpr l_int32 side = 10000;
    PixPtr page(pixCreate(side, side, 32));
    pixSetAllArbitrary(page.get(), 0xf0f0e0ff);
    for (l_int32 y = 1000; y < side; y += 2000)
        for (l_int32 x = 1000; x < side; x += 2500) pixRasterop(page.get(), x, y, 600, 300, PIX_CLR, nullptr, 0, 0);
    pixSetSpp(page.get(), 4);
    if (pixWrite((folder + "/largest.png").c_str(), page.get(), IFF_PNG) != 0) return 1;
    pixSetSpp(page.get(), 3);
    if (pixWrite((folder + "/largest.jpg").c_str(), page.get(), IFF_JFIF_JPEG) != 0) return 1;
    if (pixWrite((folder + "/largest.tif").c_str(), page.get(), IFF_TIFF_ZIP) != 0) return 1;
    return 0;
}

int Load(const std::string& file, bool leptonica) {
    tescaro::engine::Engine engine;
    engine.Load();
    std::vector<PixPtr> pages;
    if (leptonica) {
        pages.emplace_back(pixRead(file.c_str()));
        if (!pages.back()) return 1;
    } else {
        tescaro::imageio::LoadOptions options;
        options.maxPages = tescaro::imageio::kMaxPages;
        options.grayAbovePixels = tescaro::imageio::kServiceColourPagePixels;
        try {
            pages = std::move(tescaro::imageio::LoadImageFile(file, options).pages);
        } catch (const tescaro::imageio::ImageLoadError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    std::int64_t pixels = 0;
    for (const PixPtr& page : pages) {
        pixels += std::int64_t{pixGetWidth(page.get())} * pixGetHeight(page.get());
        const auto report = engine.Recognize(page.get(), {});
        std::printf("page %d x %d, %d bpp, %lld ms\n", pixGetWidth(page.get()), pixGetHeight(page.get()),
                    pixGetDepth(page.get()), static_cast<long long>(report.elapsedMs));
    }
    std::printf("pixels %lld\n", static_cast<long long>(pixels));
    return 0;
}

// FNV-1a over the page's shape and its rows (each row's pixels only, not the
// padding at the end of its last word).
std::uint64_t Digest(PIX* page) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&](const void* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            hash ^= static_cast<const std::uint8_t*>(bytes)[i];
            hash *= 1099511628211ull;
        }
    };
    const l_int32 shape[] = {pixGetWidth(page), pixGetHeight(page), pixGetDepth(page),
                             pixGetSpp(page),   pixGetXRes(page),   pixGetYRes(page)};
    add(shape, sizeof shape);
    const l_uint32* data = pixGetData(page);
    const l_int32 wpl = pixGetWpl(page);
    const auto rowBits = static_cast<std::size_t>(pixGetWidth(page)) * static_cast<std::size_t>(pixGetDepth(page));
    for (l_int32 y = 0; y < pixGetHeight(page); ++y) {
        const l_uint32* row = data + y * wpl;
        add(row, rowBits / 32 * 4);
        if (rowBits % 32 != 0) {
            const l_uint32 last = row[rowBits / 32] & ~(~l_uint32{0} >> (rowBits % 32));
            add(&last, sizeof last);
        }
    }
    return hash;
}

int PrintDigests(int count, char** files) {
    for (int i = 0; i < count; ++i)
        for (const bool service : {false, true}) {
            tescaro::imageio::LoadOptions options;
            options.maxPages = tescaro::imageio::kMaxPages;
            if (service) options.grayAbovePixels = 1;  // every colour page grey, as large ones are in the service
            std::printf("%s%s:", files[i], service ? " (grey)" : "");
            try {
                for (const PixPtr& page : tescaro::imageio::LoadImageFile(files[i], options).pages)
                    std::printf(" %016llx", static_cast<unsigned long long>(Digest(page.get())));
            } catch (const tescaro::imageio::ImageLoadError& error) {
                std::printf(" %s", error.what());
            }
            std::printf("\n");
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) return Make(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "load") == 0) return Load(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "leptonica") == 0) return Load(argv[2], true);
    if (argc >= 3 && std::strcmp(argv[1], "digest") == 0) return PrintDigests(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: loader_bench make <folder> | load <file> | leptonica <file> | digest <file>...\n");
    return 2;
}
