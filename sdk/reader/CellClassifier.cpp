#include "sdk/reader/CellClassifier.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tescaro::reader {
namespace {

constexpr int kShift = 2;  // offsets tried each way, in model pixels

// Calibration of correlations into probabilities: p(c) is proportional to
// exp(kSharpness * correlation(c)), and a "none of them" outcome with
// correlation kRejectLevel takes its share, spread evenly over all characters.
constexpr double kSharpness = 40.0;
constexpr double kRejectLevel = 0.55;

constexpr int kWidth = CellGeometry::kCellWidth, kHeight = CellGeometry::kCellHeight;
constexpr auto kArea = static_cast<std::size_t>(kWidth * kHeight);
constexpr std::size_t kLanes = 8;
constexpr std::size_t kWhole = kArea / kLanes * kLanes;  // the part summed in lanes

// The correlation of one patch with every model: dots[m] = templates[m] . patch.
// Each product is summed in eight running sums, lane i taking the elements
// i, i + 8, ..., then the last few elements and the eight sums are added in order.
// Every variant below keeps exactly that order, so they give the same bits.
using DotAllFunction = void (*)(const float* templates, const float* patch, float* dots);

void DotAllPortable(const float* templates, const float* patch, float* dots) {
    for (std::size_t m = 0; m < kZoneAlphabetSize; ++m) {
        const float* model = templates + m * kArea;
        float sums[kLanes] = {};
        for (std::size_t i = 0; i < kWhole; i += kLanes)
            for (std::size_t lane = 0; lane < kLanes; ++lane) sums[lane] += model[i + lane] * patch[i + lane];
        float total = 0;
        for (std::size_t i = kWhole; i < kArea; ++i) total += model[i] * patch[i];
        for (float sum : sums) total += sum;
        dots[m] = total;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same with the eight lanes in one AVX register, four models at a time so
// that the additions of one do not wait for those of another. Separate multiply
// and add (no fused multiply-add), as in the portable variant.
__attribute__((target("avx"))) void FinishWide(__m256 lanes, const float* model, const float* patch, float* dot) {
    alignas(32) float sums[kLanes];
    _mm256_store_ps(sums, lanes);
    float total = 0;
    for (std::size_t i = kWhole; i < kArea; ++i) total += model[i] * patch[i];
    for (float sum : sums) total += sum;
    *dot = total;
}

__attribute__((target("avx"))) void DotAllWide(const float* templates, const float* patch, float* dots) {
    std::size_t m = 0;
    for (; m + 4 <= kZoneAlphabetSize; m += 4) {
        const float* a = templates + m * kArea;
        const float* b = a + kArea;
        const float* c = b + kArea;
        const float* d = c + kArea;
        __m256 sa = _mm256_setzero_ps(), sb = sa, sc = sa, sd = sa;
        for (std::size_t i = 0; i < kWhole; i += kLanes) {
            const __m256 p = _mm256_loadu_ps(patch + i);
            sa = _mm256_add_ps(sa, _mm256_mul_ps(_mm256_loadu_ps(a + i), p));
            sb = _mm256_add_ps(sb, _mm256_mul_ps(_mm256_loadu_ps(b + i), p));
            sc = _mm256_add_ps(sc, _mm256_mul_ps(_mm256_loadu_ps(c + i), p));
            sd = _mm256_add_ps(sd, _mm256_mul_ps(_mm256_loadu_ps(d + i), p));
        }
        FinishWide(sa, a, patch, dots + m);
        FinishWide(sb, b, patch, dots + m + 1);
        FinishWide(sc, c, patch, dots + m + 2);
        FinishWide(sd, d, patch, dots + m + 3);
    }
    for (; m < kZoneAlphabetSize; ++m) {
        const float* a = templates + m * kArea;
        __m256 sa = _mm256_setzero_ps();
        for (std::size_t i = 0; i < kWhole; i += kLanes)
            sa = _mm256_add_ps(sa, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(patch + i)));
        FinishWide(sa, a, patch, dots + m);
    }
}
#endif

DotAllFunction ChooseDotAll() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // this may run among the static initialisers, before the library's own
    if (__builtin_cpu_supports("avx")) return DotAllWide;
#endif
    return DotAllPortable;
}

const DotAllFunction kDotAll = ChooseDotAll();

// A line read this poorly is no zone line; it is not worth a second look.
constexpr double kWorthRefining = 0.45;
// Soft models read a line only when they match it this much better on
// average than the sharp ones.
constexpr double kSoftGain = 0.01;
// Blur draws look-alikes together: a cell of soft print read against the
// soft models falls less far ahead of a look-alike than a sharp cell against
// the font's, however well it matches. Its lead is stretched back by the
// square root of the two models' separation as the font draws them over
// theirs at the blur that read the line: half the way back (on a log scale),
// as the blur draws the glyphs together but not what disturbs the print
// (grain, compression, a background). Not beyond this blur level, at which
// the look-alikes stand so close (0 and O, 1 and T) that what tells them
// apart is mostly such disturbance.
constexpr int kMostStretchedLevel = 1;
// The digits of OCR-B stand about 7% taller than its capitals, which is what
// tells 0 from O, 8 from B and 5 from S: a line whose glyphs are taller or
// shorter than the models' is matched again at its own height. From this far
// off any cell may have been misread, and the whole line is matched again;
// nearer, only the cells whose two best models came close.
constexpr double kScaleTolerance = 0.03;
// Below these the line stands as the models do.
constexpr double kLeastRescale = 0.005, kLeastShift = 0.125;
// A line with this many times the models' ink per row is heavy print; one
// with this share of it or less, thin print.
constexpr double kHeavyInk = 1.2;
constexpr double kThinInk = 0.8;

// Glyphs standing this many rows or more off baselineRow at an end of the
// line stand off the model cells further than the offsets reach: the line is
// straightened and read again.
constexpr double kLeastDrift = 2;
// A straightened line is straightened again, from its better reading, while
// its glyphs still stand this many rows or more off at an end, so many times
// in all at most.
constexpr double kLeastDriftLeft = 1;
constexpr int kStraightenings = 2;

// A cell whose two best models are closer than this may be a look-alike
// misread; one further ahead is settled.
constexpr float kSettledMargin = 0.1f;
// Only look-alikes, two characters whose models as the font draws them lie
// less than this apart (GlyphModels::Separation: they correlate better than
// 0.5), are told apart again where they differ (TellCloseApart): a cell
// whose best models are further apart and still came close is smudged or
// misplaced, and where one of two unlike glyphs has ink tells nothing of it.
constexpr double kMostApart = 0.5;

// How far the best model's correlation is ahead of the runner-up's.
float Margin(const CellMatch& match) {
    std::array<float, kZoneAlphabetSize> sorted = match.correlation;
    std::nth_element(sorted.begin(), sorted.begin() + 1, sorted.end(), std::greater<>());
    return sorted[0] - sorted[1];
}

double MeanBest(const std::vector<CellMatch>& matches) {
    double total = 0;
    for (const CellMatch& match : matches) total += static_cast<double>(match.best);
    return matches.empty() ? 0 : total / static_cast<double>(matches.size());
}

// The strip with its rows stretched so that glyphs `scale` times as tall as
// the models', standing `shift` rows below baselineRow, come out at the
// models' height on baselineRow. Columns are kept.
Strip RescaleRows(const Strip& strip, int baselineRow, double scale, double shift) {
    Strip out;
    out.width = strip.width;
    out.height = strip.height;
    out.darkness.assign(strip.darkness.size(), 0.f);
    for (int y = 0; y < out.height; ++y) {
        const double source = baselineRow + shift + (y + 0.5 - baselineRow) * scale - 0.5;
        const double floorRow = std::floor(source);
        const auto part = static_cast<float>(source - floorRow);
        const int above = static_cast<int>(floorRow), below = above + 1;
        for (int x = 0; x < out.width; ++x) {
            const float a = above >= 0 && above < strip.height ? strip.At(x, above) : 0.f;
            const float b = below >= 0 && below < strip.height ? strip.At(x, below) : 0.f;
            out.darkness[static_cast<std::size_t>(y * out.width + x)] = (1 - part) * a + part * b;
        }
    }
    return out;
}

// The strip with each column's rows moved up by offset(x) = atMiddle +
// slope * (x - middle), so that glyphs standing on a baseline that runs
// aslant through the strip come to stand on a level one.
Strip Straighten(const Strip& strip, double atMiddle, double slope, double middle) {
    Strip out;
    out.width = strip.width;
    out.height = strip.height;
    out.darkness.assign(strip.darkness.size(), 0.f);
    for (int x = 0; x < out.width; ++x) {
        const double offset = atMiddle + slope * (x - middle);
        const double floorOffset = std::floor(offset);
        const auto part = static_cast<float>(offset - floorOffset);
        const int whole = static_cast<int>(floorOffset);
        for (int y = 0; y < out.height; ++y) {
            const int above = y + whole, below = above + 1;
            const float a = above >= 0 && above < strip.height ? strip.At(x, above) : 0.f;
            const float b = below >= 0 && below < strip.height ? strip.At(x, below) : 0.f;
            out.darkness[static_cast<std::size_t>(y * out.width + x)] = (1 - part) * a + part * b;
        }
    }
    return out;
}

// A second opinion on a cell whose two best models, a and b, came close:
// how the cell's ink stands where the two differ (the bar of E that F lacks,
// the closed top of 0 that U lacks), against the cell's own paper and ink.
// Those are fitted, with the place where the pair fits the cell best, as the
// darkness paper + wa * a + wb * b nearest the cell's (least squares, at the
// small offsets); (wa + wb) is the cell's stroke weight. Where one model is
// darker than the other anywhere within kApartReach pixels by kApartInk of
// its own darkest (print and font differ a little in their strokes'
// places; soft models' strokes are fainter), the cell's darkest value
// within a pixel is told against what that fit would give there for each
// of the two models (their darkest within a pixel likewise): the share of
// the way from b's to a's, over both models' such places. Returns the lead
// of a over b that the pair's separation gives a cell with that share (the
// separation for a cell quite like a, minus it for one quite like b), or
// NaN where the two differ nowhere so plainly.
constexpr float kApartInk = 0.5f;
constexpr int kApartReach = 2;
// Fewer pixels than this where one model alone is dark tell nothing.
constexpr std::size_t kLeastApart = 4;

// The darkest of a model within `reach` pixels of (x, y).
float DarkestNear(const float* model, int x, int y, int reach) {
    float darkest = 0;
    for (int yy = std::max(0, y - reach); yy <= std::min(kHeight - 1, y + reach); ++yy)
        for (int xx = std::max(0, x - reach); xx <= std::min(kWidth - 1, x + reach); ++xx)
            darkest = std::max(darkest, model[yy * kWidth + xx]);
    return darkest;
}

// A model's darkness, and its darkest within one and within kApartReach pixels.
struct ModelInk {
    const float* darkness;
    const float* darkestOne;
    const float* darkestTwo;
};

double ApartLead(ModelInk inkA, ModelInk inkB, double separation, const Strip& strip, int left, int top) {
    const float* a = inkA.darkness;
    const float* b = inkB.darkness;
    // The places where one model is plainly the darker, and both models'
    // darkest within a pixel of each.
    struct Place {
        int x, y;
        double a, b;
    };
    std::vector<Place> onlyA, onlyB;
    const float peakA = *std::max_element(a, a + kArea), peakB = *std::max_element(b, b + kArea);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto i = static_cast<std::size_t>(y * kWidth + x);
            const bool darkerA = a[i] - inkB.darkestTwo[i] >= kApartInk * peakA;
            const bool darkerB = b[i] - inkA.darkestTwo[i] >= kApartInk * peakB;
            if (!darkerA && !darkerB) continue;
            const Place place{x, y, static_cast<double>(inkA.darkestOne[i]), static_cast<double>(inkB.darkestOne[i])};
            (darkerA ? onlyA : onlyB).push_back(place);
        }
    const bool sideA = onlyA.size() >= kLeastApart, sideB = onlyB.size() >= kLeastApart;
    if (!sideA && !sideB) return std::nan("");

    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::size_t i = 0; i < kArea; ++i) {
        const auto va = static_cast<double>(a[i]), vb = static_cast<double>(b[i]);
        sa += va;
        sb += vb;
        saa += va * va;
        sbb += vb * vb;
        sab += va * vb;
    }
    constexpr auto n = static_cast<double>(kArea);
    const double caa = saa - sa * sa / n, cbb = sbb - sb * sb / n, cab = sab - sa * sb / n;
    const double determinant = caa * cbb - cab * cab;
    if (determinant <= 1e-9) return std::nan("");
    const auto at = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < strip.width && y < strip.height ? static_cast<double>(strip.At(x, y)) : 0.0;
    };
    double leastResidual = 0, paper = 0, weight = 0;
    int fitLeft = 0, fitTop = 0;
    bool fitted = false;
    for (int dy = -kShift; dy <= kShift; ++dy)
        for (int dx = -kShift; dx <= kShift; ++dx) {
            const int x0 = left + dx, y0 = top + dy;
            const bool inside = x0 >= 0 && y0 >= 0 && x0 + kWidth <= strip.width && y0 + kHeight <= strip.height;
            double sp = 0, spp = 0, spa = 0, spb = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const double v = inside ? static_cast<double>(strip.At(x0 + x, y0 + y)) : at(x0 + x, y0 + y);
                    const auto i = static_cast<std::size_t>(y * kWidth + x);
                    sp += v;
                    spp += v * v;
                    spa += v * static_cast<double>(a[i]);
                    spb += v * static_cast<double>(b[i]);
                }
            const double cpa = spa - sp * sa / n, cpb = spb - sp * sb / n;
            const double wa = (cbb * cpa - cab * cpb) / determinant, wb = (caa * cpb - cab * cpa) / determinant;
            const double residual = spp - sp * sp / n - wa * cpa - wb * cpb;
            if (wa + wb > 0 && (!fitted || residual < leastResidual)) {
                fitted = true;
                leastResidual = residual;
                paper = (sp - wa * sa - wb * sb) / n;
                weight = wa + wb;
                fitLeft = left + dx;
                fitTop = top + dy;
            }
        }
    if (!fitted) return std::nan("");
    // The share of the way from what the fit gives at a side's places for b
    // to what it gives there for a, that the cell's darkest within a pixel
    // of each goes.
    const auto share = [&](const std::vector<Place>& places) {
        double cell = 0, ifA = 0, ifB = 0;
        for (const Place& place : places) {
            double darkest = 0;
            for (int yy = place.y - 1; yy <= place.y + 1; ++yy)
                for (int xx = place.x - 1; xx <= place.x + 1; ++xx)
                    darkest = std::max(darkest, at(fitLeft + xx, fitTop + yy));
            cell += darkest;
            ifA += paper + weight * place.a;
            ifB += paper + weight * place.b;
        }
        return std::abs(ifA - ifB) > 1e-3 * static_cast<double>(places.size())
                   ? std::clamp((cell - ifB) / (ifA - ifB), 0.0, 1.0)
                   : 0.5;
    };
    double likeA = 0;
    int sides = 0;
    if (sideA) {
        likeA += share(onlyA);
        ++sides;
    }
    if (sideB) {
        likeA += share(onlyB);
        ++sides;
    }
    return (2 * likeA / sides - 1) * separation;
}

}  // namespace

CellClassifier::ModelSet CellClassifier::Gather(const std::array<GlyphModel, kZoneAlphabetSize>& models) {
    ModelSet set;
    set.templates.resize(kZoneAlphabetSize * kArea);
    set.rowInk.assign(kZoneAlphabetSize * static_cast<std::size_t>(kHeight), 0.0);
    set.darkness.resize(kZoneAlphabetSize * kArea);
    for (std::size_t m = 0; m < kZoneAlphabetSize; ++m) {
        std::copy_n(models[m].darkness.begin(), kArea, set.darkness.begin() + static_cast<std::ptrdiff_t>(m * kArea));
        std::copy_n(models[m].normalized.begin(), kArea,
                    set.templates.begin() + static_cast<std::ptrdiff_t>(m * kArea));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                set.rowInk[m * kHeight + static_cast<std::size_t>(y)] +=
                    static_cast<double>(models[m].darkness[static_cast<std::size_t>(y * kWidth + x)]);
    }
    return set;
}

CellClassifier::CellClassifier(const GlyphModels& models)
    : models_(models),
      normal_(Gather(models.Models())),
      heavy_(Gather(models.HeavyModels())),
      thin_(Gather(models.ThinModels())) {}

std::vector<CellMatch> CellClassifier::Match(const Strip& given, int firstColumn, int baselineRow, int cells) const {
    Strip used;
    const ModelSet* set = &normal_;
    std::vector<CellMatch> matches = MatchKeeping(given, firstColumn, baselineRow, cells, &used, &set);
    if (cells > 0 && MeanBest(matches) >= kWorthRefining)
        TellCloseApart(*set, used.darkness.empty() ? given : used, firstColumn, baselineRow, matches);
    return matches;
}

std::vector<CellMatch> CellClassifier::MatchSoftPrint(const Strip& given, int firstColumn, int baselineRow,
                                                      int cells) const {
    Strip used;
    const ModelSet* plainSet = &normal_;
    std::vector<CellMatch> matches = MatchKeeping(given, firstColumn, baselineRow, cells, &used, &plainSet);
    if (cells <= 0 || MeanBest(matches) < kWorthRefining) return matches;
    const Strip& line = used.darkness.empty() ? given : used;
    ModelSet chosenSet;
    // Each blur, from the least, is the line's when its models match it
    // clearly better than the sharper ones: a sharp line matches soft models
    // about as well as the sharp ones, and its sharper reading tells the
    // look-alikes apart better.
    // (The soft models are gathered here, for the few lines of small print,
    // not for every page.)
    double best = MeanBest(matches);
    int chosen = -1;
    for (int level = 0; level < GlyphModels::kSoftLevels; ++level) {
        ModelSet set = Gather(models_.SoftModels(level));
        std::vector<CellMatch> soft = MatchWith(set, line, firstColumn, baselineRow, cells);
        const double mean = MeanBest(soft);
        if (mean > best + kSoftGain) {
            best = mean;
            matches = std::move(soft);
            chosen = level;
            chosenSet = std::move(set);
        }
    }
    TellCloseApart(chosen >= 0 ? chosenSet : *plainSet, line, firstColumn, baselineRow, matches);
    if (chosen >= 0 && chosen <= kMostStretchedLevel)
        for (CellMatch& match : matches) {
            const auto top = static_cast<std::size_t>(
                std::max_element(match.correlation.begin(), match.correlation.end()) - match.correlation.begin());
            for (std::size_t other = 0; other < kZoneAlphabetSize; ++other) {
                const double soft = models_.Separation(chosen, top, other);
                if (other == top || soft <= 0) continue;
                const double stretch = std::sqrt(models_.Separation(-1, top, other) / soft);
                const double lead = static_cast<double>(match.best) - static_cast<double>(match.correlation[other]);
                match.correlation[other] = static_cast<float>(static_cast<double>(match.best) - lead * stretch);
            }
        }
    return matches;
}

std::vector<CellMatch> CellClassifier::MatchKeeping(const Strip& given, int firstColumn, int baselineRow, int cells,
                                                    Strip* used, const ModelSet** usedSet) const {
    std::vector<CellMatch> matches = MatchWith(normal_, given, firstColumn, baselineRow, cells);
    if (cells <= 0 || MeanBest(matches) < kWorthRefining) return matches;

    // Glyphs whose baseline runs aslant through the strip stand further off
    // the model cells towards one end than the offsets reach: the line is
    // read again straightened, and that reading kept if it matches better.
    // The baseline measured from a reading with many cells misread may be
    // off by a little: the baseline left in the straightened line's better
    // reading is taken out too.
    Strip straightened;
    const Strip* line = &given;
    const double halfSpan = cells * kWidth / 2.0;
    Drift total;
    for (int round = 0; round < kStraightenings; ++round) {
        const Drift drift = MeasureDrift(*line, firstColumn, baselineRow, matches);
        const double atEnds = std::max(std::abs(drift.atMiddle - drift.slope * halfSpan),
                                       std::abs(drift.atMiddle + drift.slope * halfSpan));
        if (atEnds < (round == 0 ? kLeastDrift : kLeastDriftLeft)) break;
        total.atMiddle += drift.atMiddle;
        total.slope += drift.slope;
        Strip candidate = Straighten(given, total.atMiddle, total.slope, firstColumn + halfSpan);
        std::vector<CellMatch> again = MatchWith(normal_, candidate, firstColumn, baselineRow, cells);
        if (MeanBest(again) <= MeanBest(matches)) break;
        matches = std::move(again);
        straightened = std::move(candidate);
        line = &straightened;
    }
    const Strip& strip = *line;

    // A line of heavy or thin print is measured against the heavy or thin
    // models, whose glyphs are taller or shorter too; its height is then told
    // against theirs.
    LineShape shape = MeasureShape(strip, firstColumn, baselineRow, matches);
    const Weight weight = shape.inkRatio >= kHeavyInk  ? Weight::Heavy
                          : shape.inkRatio <= kThinInk ? Weight::Thin
                                                       : Weight::Plain;
    if (weight != Weight::Plain) shape = MeasureShape(strip, firstColumn, baselineRow, matches, weight);
    const bool rescale = std::abs(shape.scale - 1) >= kLeastRescale || std::abs(shape.shift) >= kLeastShift;
    // The strip the reading returned is of, for the caller that keeps it
    // (the straightened one moved out once nothing reads it any more).
    const auto keepStraightened = [&] {
        if (used != nullptr && line != &given) *used = std::move(straightened);
    };
    if (weight == Weight::Plain && !rescale) {
        keepStraightened();
        return matches;
    }

    Strip refined = rescale ? RescaleRows(strip, baselineRow, shape.scale, shape.shift) : strip;
    // Far from the models' height or weight, any cell may have been misread:
    // the whole line is matched again.
    if (weight != Weight::Plain || std::abs(shape.scale - 1) >= kScaleTolerance) {
        std::vector<CellMatch> second = MatchWith(Set(weight), refined, firstColumn, baselineRow, cells);
        if (MeanBest(second) <= MeanBest(matches)) {
            keepStraightened();
            return matches;
        }
        if (used != nullptr) *used = std::move(refined);
        if (usedSet != nullptr) *usedSet = &Set(weight);
        return second;
    }
    // Near it, only the cells whose two best models came close are matched
    // again: the others are settled already, and matching every line twice
    // would cost every page.
    const int topRow = baselineRow - CellGeometry::kBaselineRow;
    std::vector<std::size_t> close;
    std::vector<CellMatch> again;
    double before = 0, after = 0;
    for (std::size_t cell = 0; cell < matches.size(); ++cell) {
        if (Margin(matches[cell]) >= kSettledMargin) continue;
        close.push_back(cell);
        again.emplace_back();
        MatchCell(normal_, refined, firstColumn + static_cast<int>(cell) * kWidth, topRow, again.back());
        before += static_cast<double>(matches[cell].best);
        after += static_cast<double>(again.back().best);
    }
    // The line's ink, seen as the font at its measured height, must match
    // them better than as it came; else the first reading stands.
    if (after > before) {
        for (std::size_t i = 0; i < close.size(); ++i) matches[close[i]] = again[i];
        if (used != nullptr) *used = std::move(refined);
    } else {
        keepStraightened();
    }
    return matches;
}

const CellClassifier::ModelSet& CellClassifier::Set(Weight weight) const {
    switch (weight) {
        case Weight::Heavy: return heavy_;
        case Weight::Thin: return thin_;
        case Weight::Plain: break;
    }
    return normal_;
}

void CellClassifier::MatchCell(const ModelSet& set, const Strip& strip, int left, int top, CellMatch& match) const {
    std::vector<float> patch(kArea);
    std::array<float, kZoneAlphabetSize> dots{};
    match.correlation.fill(-1.f);
    for (int dy = -kShift; dy <= kShift; ++dy)
        for (int dx = -kShift; dx <= kShift; ++dx) {
            const int x0 = left + dx, y0 = top + dy;
            // Off the strip reads as paper; a patch inside it is copied row by row.
            if (x0 >= 0 && y0 >= 0 && x0 + kWidth <= strip.width && y0 + kHeight <= strip.height) {
                for (int y = 0; y < kHeight; ++y)
                    std::copy_n(strip.darkness.begin() + (y0 + y) * strip.width + x0, kWidth,
                                patch.begin() + y * kWidth);
            } else {
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const int sx = x0 + x, sy = y0 + y;
                        patch[static_cast<std::size_t>(y * kWidth + x)] =
                            sx >= 0 && sy >= 0 && sx < strip.width && sy < strip.height ? strip.At(sx, sy) : 0.f;
                    }
            }
            double sum = 0, squares = 0;
            for (const float v : patch) {
                sum += static_cast<double>(v);
                squares += static_cast<double>(v) * static_cast<double>(v);
            }
            const double variance = squares - sum * sum / static_cast<double>(kArea);
            if (variance <= 1e-6) continue;  // blank: correlates with nothing
            const auto inverseNorm = static_cast<float>(1 / std::sqrt(variance));
            // The models are zero-mean, so the patch's mean drops out of the product.
            kDotAll(set.templates.data(), patch.data(), dots.data());
            for (std::size_t m = 0; m < kZoneAlphabetSize; ++m) {
                match.correlation[m] = std::max(match.correlation[m], dots[m] * inverseNorm);
            }
        }
    match.best = *std::max_element(match.correlation.begin(), match.correlation.end());
}

std::vector<CellMatch> CellClassifier::MatchWith(const ModelSet& set, const Strip& strip, int firstColumn,
                                                 int baselineRow, int cells) const {
    const int topRow = baselineRow - CellGeometry::kBaselineRow;
    std::vector<CellMatch> matches(static_cast<std::size_t>(std::max(cells, 0)));
    for (int cell = 0; cell < cells; ++cell)
        MatchCell(set, strip, firstColumn + cell * kWidth, topRow, matches[static_cast<std::size_t>(cell)]);
    return matches;
}

CellScores CellClassifier::Calibrate(const CellMatch& match) {
    CellScores scores;
    const double top = std::max(static_cast<double>(match.best), kRejectLevel);
    double total = 0;
    std::array<double, kZoneAlphabetSize> weights{};
    for (std::size_t i = 0; i < kZoneAlphabetSize; ++i) {
        weights[i] = std::exp(kSharpness * (static_cast<double>(match.correlation[i]) - top));
        total += weights[i];
    }
    const double reject = std::exp(kSharpness * (kRejectLevel - top));
    total += reject;
    for (std::size_t i = 0; i < kZoneAlphabetSize; ++i)
        scores.score[i] = static_cast<float>((weights[i] + reject / kZoneAlphabetSize) / total);
    return scores;
}

void CellClassifier::TellCloseApart(const ModelSet& set, const Strip& strip, int firstColumn, int baselineRow,
                                    std::vector<CellMatch>& matches) const {
    const int top = baselineRow - CellGeometry::kBaselineRow;
    // Each model's darkest within one and within kApartReach pixels, made
    // when a cell first needs them.
    std::vector<float> darkest;
    std::array<bool, kZoneAlphabetSize> ready{};
    for (std::size_t cell = 0; cell < matches.size(); ++cell) {
        CellMatch& match = matches[cell];
        if (Margin(match) >= kSettledMargin) continue;
        const auto pick = static_cast<std::size_t>(
            std::max_element(match.correlation.begin(), match.correlation.end()) - match.correlation.begin());
        const auto ink = [&](std::size_t m) {
            if (darkest.empty()) darkest.resize(2 * kZoneAlphabetSize * kArea);
            float* one = darkest.data() + 2 * m * kArea;
            float* two = one + kArea;
            const float* model = set.darkness.data() + m * kArea;
            if (!ready[m]) {
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        one[y * kWidth + x] = DarkestNear(model, x, y, 1);
                        two[y * kWidth + x] = DarkestNear(model, x, y, kApartReach);
                    }
                ready[m] = true;
            }
            return ModelInk{model, one, two};
        };
        for (std::size_t other = 0; other < kZoneAlphabetSize; ++other) {
            const double lead = static_cast<double>(match.best) - static_cast<double>(match.correlation[other]);
            if (other == pick || lead >= static_cast<double>(kSettledMargin)) continue;
            if (models_.Separation(-1, pick, other) >= kMostApart) continue;
            const double separation = 1 - static_cast<double>(std::inner_product(
                                              set.templates.begin() + static_cast<std::ptrdiff_t>(pick * kArea),
                                              set.templates.begin() + static_cast<std::ptrdiff_t>((pick + 1) * kArea),
                                              set.templates.begin() + static_cast<std::ptrdiff_t>(other * kArea), 0.f));
            const double apart =
                ApartLead(ink(pick), ink(other), separation, strip, firstColumn + static_cast<int>(cell) * kWidth, top);
            // Where the two differ, a cell may show its pick more plainly
            // than its whole ink does; the two opinions then count alike.
            // One showing it less plainly is left as the correlation reads
            // it: real print draws some strokes shorter than the font (the
            // bars of E), and a lead taken back from there would misread it.
            if (apart > lead)
                match.correlation[other] = static_cast<float>(static_cast<double>(match.best) - (lead + apart) / 2);
        }
    }
}

}  // namespace tescaro::reader
