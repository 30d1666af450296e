#include "sdk/reader/ZoneReader.h"

#include "sdk/reader/CellClassifier.h"
#include "sdk/reader/GlyphModels.h"
#include "sdk/reader/PagePyramid.h"
#include "sdk/reader/SearchDirections.h"
#include "sdk/reader/TurnCheck.h"
#include "sdk/reader/ZoneSearch.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <vector>

namespace tescaro::reader {
namespace {

// OCR-B capitals are 0.70 em high.
constexpr double kCapitalHeightEm = 0.70;

// Print whose strip pixels are smaller than this many page pixels (capitals
// no taller than the models', about 23 pixels) is enlarged to the model
// cells, or kept at their size, with the blur of the camera or scanner,
// which may then blur it beyond the models: it is read against the soft
// models too (CellClassifier::MatchSoftPrint). Larger print is reduced to
// the cells, and its blur with it.
constexpr double kSoftPrintStep = 1.0;

// Ordinary print that reads as a zone reads under this mean correlation; a
// zone read better is where the zone is.
constexpr double kPoorZoneCorrelation = 0.7;

// The share of a cell's scores kept for a cell read where the locator saw no
// ink, the rest spread evenly over the alphabet, so that no character is sure
// by its scores. (A layout that allows only digits there gives most of the
// spread back; such a cell is also marked as not seen, which keeps it in doubt
// whatever the check digits say.)
constexpr float kUnseenCellWeight = 0.25f;

// Whether a line of the zone reads two fillers side by side. Every zone
// has them (between a holder's surname and given names, at the least), and
// the lines of ordinary print, which at times read as a zone of no
// document's shape, hardly ever do.
bool HoldsFillerPair(const std::vector<std::vector<CellScores>>& lines) {
    for (const std::vector<CellScores>& line : lines)
        for (std::size_t cell = 1; cell < line.size(); ++cell)
            if (line[cell - 1].Best() == '<' && line[cell].Best() == '<') return true;
    return false;
}

// The direction of an attempt's lines, as the angle of a line (either way
// along it) in (-pi/2, pi/2].
double Lean(const Attempt& attempt) {
    double x = 0, y = 0;
    for (const LineReading& line : attempt.lines) {
        x += line.mapping.alongX;
        y += line.mapping.alongY;
    }
    double angle = std::atan2(y, x);
    if (angle > std::numbers::pi / 2) angle -= std::numbers::pi;
    if (angle <= -std::numbers::pi / 2) angle += std::numbers::pi;
    return angle;
}

void DescribeGeometry(const Attempt& attempt, double pixelsPerEm, PageReading& reading) {
    double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
    for (const LineReading& line : attempt.lines) {
        const double left = kMarginCells * kCell, right = left + static_cast<double>(line.matches.size()) * kCell;
        const double top = kStripMargin, bottom = kStripMargin + CellGeometry::kBaselineRow;
        for (double a : {left, right})
            for (double b : {top, bottom}) {
                minX = std::min(minX, line.mapping.X(a, b));
                maxX = std::max(maxX, line.mapping.X(a, b));
                minY = std::min(minY, line.mapping.Y(a, b));
                maxY = std::max(maxY, line.mapping.Y(a, b));
            }
    }
    reading.left = static_cast<int>(std::floor(minX));
    reading.top = static_cast<int>(std::floor(minY));
    reading.width = static_cast<int>(std::ceil(maxX)) - reading.left + 1;
    reading.height = static_cast<int>(std::ceil(maxY)) - reading.top + 1;
    // The lines' mean direction, as a sum of unit vectors (angles near half a
    // turn would average to nonsense).
    double x = 0, y = 0, step = 0;
    const auto lines = static_cast<double>(attempt.lines.size());
    for (const LineReading& line : attempt.lines) {
        const double length = std::hypot(line.mapping.alongX, line.mapping.alongY);
        x += line.mapping.alongX / length;
        y += line.mapping.alongY / length;
        step += length / lines;
    }
    reading.skewDegrees = std::atan2(y, x) * 180.0 / std::numbers::pi;
    if (reading.skewDegrees <= -180) reading.skewDegrees += 360;
    reading.characterHeightPx = kCapitalHeightEm * pixelsPerEm * step;
}

}  // namespace

ZoneReader::ZoneReader(std::unique_ptr<GlyphModels> models) : models_(std::move(models)) {}
ZoneReader::~ZoneReader() = default;

std::unique_ptr<ZoneReader> ZoneReader::Create() { return Create(TESCARO_OCRB_FONT); }

std::unique_ptr<ZoneReader> ZoneReader::Create(const std::string& fontPath) {
    auto models = std::make_unique<GlyphModels>(GlyphModels::Render(fontPath));
    return std::unique_ptr<ZoneReader>(new ZoneReader(std::move(models)));
}

PageReading ZoneReader::Read(PIX* page) const {
    PageReading reading;
    if (page == nullptr || pixGetWidth(page) < 16 || pixGetHeight(page) < 16) return reading;
    try {
        const PagePyramid levels(page);
        const std::vector<PIX*>& pyramid = levels.Levels();
        if (pyramid.empty()) return reading;

        const CellClassifier classifier(*models_);
        const double pixelsPerEm = models_->PixelsPerEm();
        // Upright pages (and upside-down ones) are read at the first search; the
        // other directions are looked at only when it finds no zone, or one read
        // as poorly as ordinary print reads as a zone (a card's zone printed
        // turned a quarter among upright print). A zone it found read better is
        // where the zone is: only the neighbouring search on the side it leans
        // to may see its lines better, and only when it leans far enough to be
        // at the edge of this one's reach.
        Attempt best = Search(pyramid, 0, pixelsPerEm, classifier);
        std::vector<double> turns(std::begin(kTurnedSearches), std::end(kTurnedSearches));
        if (best.score >= kPoorZoneCorrelation) {
            const double lean = Lean(best);
            turns.clear();
            if (std::abs(lean) >= kLeanForNeighbour) turns.push_back(lean > 0 ? kSixth : -kSixth);
        }
        // Turning the page costs more than looking at its strokes turned: a
        // direction in which they show nothing like a zone's lines is not
        // searched, when every direction is looked at.
        const bool checked = best.score < kPoorZoneCorrelation;
        TurnCheck check(pyramid);
        for (double turn : turns) {
            if (best.score >= kConvincingCorrelation && OfDocumentShape(best)) break;
            if (checked && !check.MayHoldLines(turn)) continue;
            Attempt attempt = Search(pyramid, turn, pixelsPerEm, classifier);
            if (Better(attempt, best)) best = std::move(attempt);
        }
        if (best.score < 0) return reading;
        SettleEnds(pyramid, best, classifier);

        for (LineReading& line : best.lines) {
            // Small print is read again, now that it is known to be the
            // zone's, against the soft models too.
            if (std::hypot(line.mapping.alongX, line.mapping.alongY) < kSoftPrintStep) {
                const int count = static_cast<int>(line.matches.size());
                const Strip fine = SampleStrip(pyramid, line.mapping, (count + 2 * kMarginCells) * kCell, kStripHeight);
                line.matches = classifier.MatchSoftPrint(fine, kMarginCells * kCell,
                                                         kStripMargin + CellGeometry::kBaselineRow, count);
            }
            std::vector<CellScores> cells;
            for (const CellMatch& match : line.matches) {
                CellScores scores = CellClassifier::Calibrate(match);
                const int k = static_cast<int>(cells.size());
                if (best.unseenInDoubt && (k < line.seenFrom || k >= line.seenTo)) {
                    for (float& score : scores.score)
                        score = kUnseenCellWeight * score + (1 - kUnseenCellWeight) / kZoneAlphabetSize;
                    scores.seen = false;
                }
                cells.push_back(scores);
            }
            reading.cells.push_back(std::move(cells));
        }
        if (!OfDocumentShape(best) && !HoldsFillerPair(reading.cells)) return PageReading{};
        reading.found = true;
        DescribeGeometry(best, models_->PixelsPerEm(), reading);
    } catch (const std::bad_alloc&) {
        return PageReading{};  // a page too large for the memory left reads as no zone
    }
    return reading;
}

}  // namespace tescaro::reader
