#include "sdk/reader/TurnCheck.h"

#include "sdk/common/Pix.h"
#include "sdk/reader/DarkStrokes.h"
#include "sdk/reader/LineBands.h"
#include "sdk/reader/PagePyramid.h"
#include "sdk/reader/PageTurning.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace tescaro::reader {
namespace {

// Roomier limits than any search's: a piece a turned search could find, seen
// on the upright strokes turned instead of on the turned page's own strokes
// (which differ by a pixel here and there), still passes them. Pieces
// thicker than a line are kept too, for ShowsZone to judge as blocks.
constexpr double kRoomyThickness = kMaxThickness + 3.0;
constexpr double kLinesInABlock = 4;
const PieceLimits kRoomyLimits = [] {
    PieceLimits limits;
    limits.maxAngle = kMaxAngle + Radians(1.5);
    limits.minThickness = kMinThickness - 1.0;
    limits.maxThickness = kLinesInABlock * kRoomyThickness;
    limits.minElongation = kMinFaintPieceElongation - 1.0;
    limits.maxElongation = 2 * kMaxElongation;
    limits.solidity = 0.4;
    return limits;
}();

// Whether pieces found by the roomy limits on a level (toPage page pixels a
// pixel) may be what a search takes for a zone: pieces that join into two
// bands that lie as two of a zone's lines do, every limit a search sets
// loosened; or a block of a few lines' thickness as elongated as a card's
// three lines together. (Strokes turned with the page, not turned after,
// may touch from line to line where the zone's lines lie close: the lines
// are one component then. A turned page's pyramid may also hold a level
// coarser than the upright's coarsest, where lines too thick for it fit.)
bool ShowsZone(std::vector<LineBand> pieces, double toPage) {
    constexpr double kBlockElongation = 5;
    if (std::any_of(pieces.begin(), pieces.end(), [&](const LineBand& piece) {
            return piece.thickness > kRoomyThickness * toPage &&
                   piece.end - piece.start >= kBlockElongation * piece.thickness;
        }))
        return true;
    std::erase_if(pieces, [&](const LineBand& piece) { return piece.thickness > kRoomyThickness * toPage; });
    JoinLimits roomy;
    roomy.angle = 2 * kJoinAngle;
    roomy.offset = 1.5 * kJoinOffset;
    roomy.gap = 1.25 * kJoinGap;
    roomy.overlap = 3;
    JoinPieces(pieces, roomy);
    std::erase_if(pieces, [](const LineBand& band) {
        const double elongation = (band.end - band.start) / band.thickness;
        return elongation < 0.8 * kMinElongation || elongation > 2 * kMaxElongation;
    });
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (std::size_t j = 0; j < pieces.size(); ++j)
            if (i != j && RoughlyPaired(pieces[i], pieces[j])) return true;
    return false;
}

// Glare strokes hold the faint ones, and those the usual ones, but more ink
// may join a piece of a line to ink that is none: all three are looked at,
// the fullest first.
constexpr StrokeContrast kCheckedContrasts[] = {StrokeContrast::Glare, StrokeContrast::Faint, StrokeContrast::Usual};
constexpr std::size_t kContrastCount = std::size(kCheckedContrasts);

}  // namespace

// The upright levels the upright search looks at (as SearchedLevels picks
// them), each with its top-hat and strokes made when first asked for: a
// direction that shows a zone early spares the rest.
struct TurnCheck::Strokes {
    struct Level {
        double toPage = 1;
        PIX* gray = nullptr;
        std::optional<StrokeHat> hat;
        PixPtr ink[kContrastCount];
        bool made[kContrastCount] = {};
    };
    PixPtr grayPage;  // level 0 of a colour page, in grey
    std::vector<Level> levels;

    explicit Strokes(const std::vector<PIX*>& pyramid) {
        for (const auto& [toPage, level] : SearchedLevels(pyramid, grayPage))
            levels.push_back(Level{toPage, level, std::nullopt, {}, {}});
    }

    // The strokes of a level at kCheckedContrasts[contrast]; null when they
    // cannot be made. As the glare search does, each level's glare strokes
    // keep the finer level's.
    PIX* Ink(std::size_t index, std::size_t contrast) {
        Level& level = levels[index];
        if (!level.made[contrast]) {
            level.made[contrast] = true;
            if (!level.hat) level.hat.emplace(level.gray, kGreyClosing);
            level.ink[contrast] = level.hat->Strokes(kCheckedContrasts[contrast]);
            PIX* ink = level.ink[contrast].get();
            if (ink != nullptr && kCheckedContrasts[contrast] == StrokeContrast::Glare && index > 0) {
                PIX* finer = Ink(index - 1, contrast);
                PixPtr carried(finer == nullptr ? nullptr : pixReduceRankBinary2(finer, 1, nullptr));
                if (carried)
                    pixRasterop(ink, 0, 0, pixGetWidth(ink), pixGetHeight(ink), PIX_SRC | PIX_DST, carried.get(), 0, 0);
                else
                    level.ink[contrast].reset();
            }
        }
        return level.ink[contrast].get();
    }
};

TurnCheck::TurnCheck(const std::vector<PIX*>& pyramid) : pyramid_(pyramid) {}
TurnCheck::~TurnCheck() = default;

bool TurnCheck::MayHoldLines(double turn) {
    if (!strokes_) strokes_ = std::make_unique<Strokes>(pyramid_);
    if (strokes_->levels.empty()) return true;
    for (std::size_t index = 0; index < strokes_->levels.size(); ++index)
        for (std::size_t contrast = 0; contrast < kContrastCount; ++contrast) {
            PIX* ink = strokes_->Ink(index, contrast);
            if (ink == nullptr) return true;
            const PixPtr turned = TurnStrokes(ink, turn, 2 * kLineClosing);
            if (!turned) return true;
            const double toPage = strokes_->levels[index].toPage;
            if (ShowsZone(FindPieces(turned.get(), toPage, kRoomyLimits), toPage)) return true;
        }
    return false;
}

}  // namespace tescaro::reader
