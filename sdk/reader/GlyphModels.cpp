#include "sdk/reader/GlyphModels.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace tescaro::reader {
namespace {

struct LibraryCloser {
    void operator()(FT_Library library) const noexcept { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<FT_LibraryRec_, LibraryCloser>;
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceCloser>;

[[noreturn]] void FontFailure(const std::string& fontPath, const std::string& reason) {
    throw std::runtime_error("Не удалось загрузить модели символов машиночитаемой зоны: шрифт OCR-B «" + fontPath +
                             "» " + reason + ". Установите пакет fonts-ocr-b.");
}

// Real prints and scans are never sharper than about a pixel of blur; models
// smoothed the same way correlate better with them and no worse with clean images.
std::vector<float> Smooth(const std::vector<float>& image, int width, int height) {
    constexpr float kSide = 0.2f;  // 3-tap kernel [0.2 0.6 0.2], a blur of about 0.6 px
    std::vector<float> across(image.size()), out(image.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto at = [&](int xx) {
                return xx < 0 || xx >= width ? 0.f : image[static_cast<std::size_t>(y * width + xx)];
            };
            across[static_cast<std::size_t>(y * width + x)] = (1 - 2 * kSide) * at(x) + kSide * (at(x - 1) + at(x + 1));
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto at = [&](int yy) {
                return yy < 0 || yy >= height ? 0.f : across[static_cast<std::size_t>(yy * width + x)];
            };
            out[static_cast<std::size_t>(y * width + x)] = (1 - 2 * kSide) * at(y) + kSide * (at(y - 1) + at(y + 1));
        }
    return out;
}

std::vector<float> Normalize(const std::vector<float>& values) {
    double mean = 0;
    for (float v : values) mean += static_cast<double>(v);
    mean /= static_cast<double>(values.size());
    double norm = 0;
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[i] = static_cast<float>(static_cast<double>(values[i]) - mean);
        norm += static_cast<double>(out[i]) * static_cast<double>(out[i]);
    }
    const auto scale = static_cast<float>(norm > 0 ? 1 / std::sqrt(norm) : 0);
    for (float& v : out) v *= scale;
    return out;
}

// The product of two models' values, summed in eight running sums (which
// the compiler keeps in one vector register) for the start-up's many pairs.
float Dot(const std::vector<float>& a, const std::vector<float>& b) {
    constexpr std::size_t kLanes = 8;
    float sums[kLanes] = {};
    const std::size_t whole = a.size() / kLanes * kLanes;
    for (std::size_t i = 0; i < whole; i += kLanes)
        for (std::size_t lane = 0; lane < kLanes; ++lane) sums[lane] += a[i + lane] * b[i + lane];
    float total = 0;
    for (std::size_t i = whole; i < a.size(); ++i) total += a[i] * b[i];
    for (float sum : sums) total += sum;
    return total;
}

// A model's darkness blurred by a Gaussian of `sigma` pixels, paper around it.
std::vector<float> Blur(const std::vector<float>& image, int width, int height, double sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[static_cast<std::size_t>(i + radius)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
        sum += kernel[static_cast<std::size_t>(i + radius)];
    }
    for (float& k : kernel) k /= sum;
    std::vector<float> across(image.size(), 0.f), out(image.size(), 0.f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int i = -radius; i <= radius; ++i)
                if (x + i >= 0 && x + i < width)
                    across[static_cast<std::size_t>(y * width + x)] +=
                        kernel[static_cast<std::size_t>(i + radius)] *
                        image[static_cast<std::size_t>(y * width + x + i)];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int i = -radius; i <= radius; ++i)
                if (y + i >= 0 && y + i < height)
                    out[static_cast<std::size_t>(y * width + x)] +=
                        kernel[static_cast<std::size_t>(i + radius)] *
                        across[static_cast<std::size_t>((y + i) * width + x)];
    return out;
}

// One glyph into a model cell, its strokes widened by gainPx model pixels
// (0: as the font draws them; less than 0: narrowed).
GlyphModel RenderModel(FT_Face face, char symbol, double gainPx, const std::string& fontPath) {
    const auto code = static_cast<FT_ULong>(symbol);
    if (FT_Load_Char(face, code, FT_LOAD_NO_HINTING) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        FontFailure(fontPath, std::string("не отрисовывает символ «") + symbol + "»");
    // Emboldening moves every edge out by half the gain (in by half a loss), so
    // the glyph keeps its place.
    if (gainPx != 0 && FT_Outline_Embolden(&face->glyph->outline, static_cast<FT_Pos>(std::lround(gainPx * 64))) != 0)
        FontFailure(fontPath, std::string("не отрисовывает символ «") + symbol + "»");
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        FontFailure(fontPath, std::string("не отрисовывает символ «") + symbol + "»");
    constexpr int kWidth = CellGeometry::kCellWidth, kHeight = CellGeometry::kCellHeight;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    std::vector<float> darkness(static_cast<std::size_t>(kWidth * kHeight), 0.f);
    for (unsigned row = 0; row < bitmap.rows; ++row)
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const int x = slot->bitmap_left + static_cast<int>(column);
            const int y = CellGeometry::kBaselineRow - slot->bitmap_top + static_cast<int>(row);
            if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) continue;
            const std::uint8_t value = bitmap.buffer[static_cast<std::ptrdiff_t>(row) * bitmap.pitch + column];
            darkness[static_cast<std::size_t>(y * kWidth + x)] = static_cast<float>(value) / 255.f;
        }
    GlyphModel model;
    model.symbol = symbol;
    model.darkness = Smooth(darkness, kWidth, kHeight);
    model.normalized = Normalize(model.darkness);
    return model;
}

}  // namespace

GlyphModels GlyphModels::Render(const std::string& fontPath) {
    struct stat info {};
    if (::stat(fontPath.c_str(), &info) != 0) FontFailure(fontPath, "не найден");

    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary) != 0) FontFailure(fontPath, "не удалось открыть (ошибка FreeType)");
    LibraryPtr library(rawLibrary);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library.get(), fontPath.c_str(), 0, &rawFace) != 0) FontFailure(fontPath, "не является шрифтом");
    FacePtr face(rawFace);

    // Scale so that the advance of '0' (every glyph of the font has the same one) is one cell.
    if (FT_Load_Char(face.get(), '0', FT_LOAD_NO_SCALE) != 0 || face->glyph->metrics.horiAdvance <= 0)
        FontFailure(fontPath, "не содержит цифр");
    const double emUnits = face->units_per_EM;
    const double pixelsPerEm =
        CellGeometry::kCellWidth * emUnits / static_cast<double>(face->glyph->metrics.horiAdvance);
    if (FT_Set_Char_Size(face.get(), 0, static_cast<FT_F26Dot6>(std::lround(pixelsPerEm * 64)), 72, 72) != 0)
        FontFailure(fontPath, "не поддерживает нужный размер");

    GlyphModels result;
    result.pixelsPerEm_ = pixelsPerEm;
    for (std::size_t index = 0; index < kZoneAlphabetSize; ++index) {
        const char symbol = kZoneAlphabet[index];
        if (FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(symbol)) == 0)
            FontFailure(fontPath, std::string("не содержит символа «") + symbol + "»");
        result.models_[index] = RenderModel(face.get(), symbol, 0, fontPath);
        result.heavyModels_[index] = RenderModel(face.get(), symbol, kHeavyGainPx, fontPath);
        result.thinModels_[index] = RenderModel(face.get(), symbol, -kThinLossPx, fontPath);
        for (int level = 0; level < kSoftLevels; ++level) {
            GlyphModel& soft = result.softModels_[static_cast<std::size_t>(level)][index];
            soft.symbol = symbol;
            soft.darkness = Blur(result.models_[index].darkness, CellGeometry::kCellWidth, CellGeometry::kCellHeight,
                                 kSoftBlursPx[level]);
            soft.normalized = Normalize(soft.darkness);
        }
    }
    for (int level = -1; level < kSoftLevels; ++level) {
        const auto& set = level < 0 ? result.models_ : result.softModels_[static_cast<std::size_t>(level)];
        std::vector<double>& separations = result.separations_[static_cast<std::size_t>(level + 1)];
        separations.assign(kZoneAlphabetSize * kZoneAlphabetSize, 0.0);
        for (std::size_t a = 0; a < kZoneAlphabetSize; ++a)
            for (std::size_t b = a + 1; b < kZoneAlphabetSize; ++b) {
                const double separation = 1 - static_cast<double>(Dot(set[a].normalized, set[b].normalized));
                separations[a * kZoneAlphabetSize + b] = separations[b * kZoneAlphabetSize + a] = separation;
            }
    }
    return result;
}

}  // namespace tescaro::reader
