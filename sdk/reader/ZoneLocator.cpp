#include "sdk/reader/ZoneLocator.h"

#include "sdk/common/Pix.h"
#include "sdk/reader/DarkStrokes.h"
#include "sdk/reader/LineBands.h"
#include "sdk/reader/PagePyramid.h"
#include "sdk/reader/PageTurning.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

namespace tescaro::reader {

// The levels one direction is searched on, each with its top-hat: the
// pyramid's own levels upright; turned, the first usable level turned once
// and the levels above it halved from that.
struct LocatorCache::Direction {
    struct Level {
        double toPage = 1;
        PixPtr turned;  // null upright
        StrokeHat hat;
    };
    double turn = 0;
    TurnedFrame frame;
    std::vector<Level> levels;
    // Whether the faint contrast shows any piece of a line; unknown until asked.
    std::optional<bool> faintPieces;
};

LocatorCache::LocatorCache() = default;
LocatorCache::~LocatorCache() = default;

namespace {

using Direction = LocatorCache::Direction;

std::unique_ptr<Direction> MakeDirection(const std::vector<PIX*>& pyramid, double turn) {
    auto direction = std::make_unique<Direction>();
    direction->turn = turn;
    const l_int32 width = pixGetWidth(pyramid[0]), height = pixGetHeight(pyramid[0]);
    PixPtr grayPage;
    for (const auto& [toPage, level] : SearchedLevels(pyramid, grayPage)) {
        if (turn == 0) {
            direction->levels.push_back(Direction::Level{toPage, nullptr, StrokeHat(level, kGreyClosing)});
            continue;
        }
        TurnedFrame& frame = direction->frame;
        frame.turn = turn;
        frame.pageCentreX = (width - 1) / 2.0;
        frame.pageCentreY = (height - 1) / 2.0;
        const double c = std::abs(std::cos(turn)), s = std::abs(std::sin(turn));
        const double turnedWidth = width * c + height * s, turnedHeight = width * s + height * c;
        frame.turnedCentreX = (turnedWidth - 1) / 2;
        frame.turnedCentreY = (turnedHeight - 1) / 2;
        PixPtr turned = TurnLevel(level, toPage, frame, turnedWidth, turnedHeight);
        for (double scale = toPage; turned && std::min(pixGetWidth(turned.get()), pixGetHeight(turned.get())) >= 24;
             scale *= 2) {
            PixPtr next = HalveToGray(turned.get());
            StrokeHat hat(turned.get(), kGreyClosing);
            direction->levels.push_back(Direction::Level{scale, std::move(turned), std::move(hat)});
            turned = std::move(next);
        }
        break;
    }
    return direction;
}

}  // namespace

LineBand Reversed(const LineBand& band) {
    LineBand reversed = band;
    reversed.angle = band.angle + std::numbers::pi;
    reversed.start = -band.end;
    reversed.end = -band.start;
    return reversed;
}

std::vector<ZoneCandidate> LocateZoneCandidates(const std::vector<PIX*>& pyramid, int maxCandidates, double turn,
                                                StrokeContrast contrast, LocatorCache* cache) {
    std::vector<ZoneCandidate> candidates;
    if (pyramid.empty()) return candidates;
    std::unique_ptr<Direction> own;
    Direction* direction = nullptr;
    if (cache != nullptr && cache->direction_ && cache->direction_->turn == turn) {
        direction = cache->direction_.get();
    } else {
        own = MakeDirection(pyramid, turn);
        direction = own.get();
        if (cache != nullptr) cache->direction_ = std::move(own);
    }
    // A glare hides part of a zone's lines, never all of them: what it leaves
    // shows at least a long piece of a line at the faint contrast. A direction
    // without one (most directions but the print's on a page without a zone)
    // is not looked at under a glare.
    if (contrast == StrokeContrast::Glare) {
        if (!direction->faintPieces) {
            bool pieces = false;
            for (const Direction::Level& level : direction->levels) {
                const PixPtr ink = level.hat.Strokes(StrokeContrast::Faint);
                FindBands(ink.get(), level.toPage, StrokeContrast::Faint, pieces);
                if (pieces) break;
            }
            direction->faintPieces = pieces;
        }
        if (!*direction->faintPieces) return candidates;
    }
    std::vector<LineBand> bands;
    bool pieces = false;
    // Halving a page fades thin strokes; under a glare, whose print has little
    // contrast left, they fade below any threshold on the coarser levels, where
    // the characters of a large zone line come close enough to be closed into
    // one band. At that contrast each level keeps the strokes marked on the
    // finer one below it, too.
    PixPtr finer;
    for (const Direction::Level& level : direction->levels) {
        PixPtr ink = level.hat.Strokes(contrast);
        if (ink && finer && contrast == StrokeContrast::Glare) {
            PixPtr carried(pixReduceRankBinary2(finer.get(), 1, nullptr));
            if (carried)
                pixRasterop(ink.get(), 0, 0, pixGetWidth(ink.get()), pixGetHeight(ink.get()), PIX_SRC | PIX_DST,
                            carried.get(), 0, 0);
        }
        std::vector<LineBand> found = FindBands(ink.get(), level.toPage, contrast, pieces);
        finer = std::move(ink);
        if (turn != 0)
            for (LineBand& band : found) {
                direction->frame.Back(band.centerX, band.centerY, band.centerX, band.centerY);
                band.angle += turn;
            }
        bands.insert(bands.end(), found.begin(), found.end());
    }
    if (contrast == StrokeContrast::Faint) direction->faintPieces = pieces;

    std::vector<std::vector<double>> pairs(bands.size(), std::vector<double>(bands.size(), 0.0));
    for (std::size_t i = 0; i < bands.size(); ++i)
        for (std::size_t j = 0; j < bands.size(); ++j) {
            if (i == j) continue;
            const double score = PairScore(bands[i], bands[j]);
            pairs[i][j] = score;
            if (score <= 0) continue;
            candidates.push_back(ZoneCandidate{{bands[i], bands[j]}, score});
        }
    // Three lines at even spacing are a card's zone; they rank above the pairs in them.
    for (std::size_t i = 0; i < bands.size(); ++i)
        for (std::size_t j = 0; j < bands.size(); ++j) {
            if (pairs[i][j] <= 0) continue;
            for (std::size_t k = 0; k < bands.size(); ++k) {
                if (k == i || pairs[j][k] <= 0) continue;
                const double first = Spacing(bands[i], bands[j]), second = Spacing(bands[j], bands[k]);
                if (std::abs(first - second) > 0.2 * std::max(first, second)) continue;
                candidates.push_back(
                    ZoneCandidate{{bands[i], bands[j], bands[k]}, 1.0 + (pairs[i][j] + pairs[j][k]) / 2});
            }
        }
    std::sort(candidates.begin(), candidates.end(),
              [](const ZoneCandidate& a, const ZoneCandidate& b) { return a.score > b.score; });
    // The same zone is found on neighbouring levels; keep the best of each place.
    std::vector<ZoneCandidate> distinct;
    for (const ZoneCandidate& candidate : candidates) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const ZoneCandidate& kept) {
            return kept.lines.size() == candidate.lines.size() &&
                   std::hypot(kept.lines[0].centerX - candidate.lines[0].centerX,
                              kept.lines[0].centerY - candidate.lines[0].centerY) < kept.lines[0].thickness;
        });
        if (!seen) distinct.push_back(candidate);
        if (static_cast<int>(distinct.size()) >= maxCandidates) break;
    }
    return distinct;
}

}  // namespace tescaro::reader
