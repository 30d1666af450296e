#include "sdk/reader/ZoneSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tescaro::reader {
namespace {

// The lengths of a card's two lines and of a passport's.
constexpr int kCardLength = kCardLineCells, kPassportLength = kPassportLineCells;
// The locator's best candidates read at each contrast.
constexpr int kCandidatesTried = 6;
// Lines read a cell longer, to a document's length, may match the models this
// much worse on average and still be taken (the added cell may be a faint
// filler).
constexpr double kLengthenedDrop = 0.03;
// Lines read up to this many cells longer, to a document's length, are taken
// when the cells added match the models at least this well on average on the
// line where they match worst (read in glare or shadow, a zone's cells still
// match above 0.85; cells past a zone's end, on paper or other print, below 0.75).
constexpr int kMostCellsHidden = 20;
constexpr double kHiddenCellsCorrelation = 0.8;
// Upside-down print matches the models up to about 0.8 on average; a reading
// under this is also tried from the other end.
constexpr double kSureCorrelation = 0.9;

// The mean best correlation of cells [from, to) on the line where it is lowest.
double WeakestMatch(const Attempt& attempt, int from, int to) {
    double weakest = 1;
    for (const LineReading& line : attempt.lines) {
        double sum = 0;
        int count = 0;
        for (int k = std::max(0, from); k < to && k < static_cast<int>(line.matches.size()); ++k) {
            sum += static_cast<double>(line.matches[static_cast<std::size_t>(k)].best);
            ++count;
        }
        if (count > 0) weakest = std::min(weakest, sum / count);
    }
    return weakest;
}

// Whether a line of the attempt ends in two fillers.
bool EndsInFillers(const Attempt& attempt) {
    for (const LineReading& line : attempt.lines) {
        const std::size_t cells = line.matches.size();
        if (cells >= 2 && CellClassifier::Calibrate(line.matches[cells - 1]).Best() == '<' &&
            CellClassifier::Calibrate(line.matches[cells - 2]).Best() == '<')
            return true;
    }
    return false;
}

// The page point of the middle of a line's cell k.
void CellMiddle(const LineReading& line, double k, double& x, double& y) {
    const double a = kMarginCells * kCell + (k + 0.5) * kCell;
    x = line.mapping.X(a, line.mapping.pivotRow);
    y = line.mapping.Y(a, line.mapping.pivotRow);
}

// Whether the lines of `shorter` are part of those of `longer`, all from
// the same cell on: their first and last cells lie within a third of a cell
// of `longer`'s cells there.
bool PartOf(const Attempt& shorter, const Attempt& longer) {
    if (shorter.lines.size() != longer.lines.size() || shorter.lines.empty()) return false;
    const int fewer = static_cast<int>(shorter.lines.front().matches.size());
    const int more = static_cast<int>(longer.lines.front().matches.size());
    if (fewer >= more) return false;
    for (const int offset : {0, more - fewer}) {
        bool along = true;
        for (std::size_t i = 0; i < shorter.lines.size() && along; ++i)
            for (const int k : {0, fewer - 1}) {
                double x = 0, y = 0, u = 0, v = 0;
                CellMiddle(shorter.lines[i], k, x, y);
                CellMiddle(longer.lines[i], k + offset, u, v);
                const LineReading& line = longer.lines[i];
                const double pitch = kCell * std::hypot(line.mapping.alongX, line.mapping.alongY) *
                                     line.mapping.Stretch(kMarginCells * kCell + (k + offset + 0.5) * kCell);
                if (std::hypot(u - x, v - y) > pitch / 3) {
                    along = false;
                    break;
                }
            }
        if (along) return true;
    }
    return false;
}

}  // namespace

bool OfDocumentShape(const Attempt& attempt) {
    if (attempt.score < 0 || attempt.lines.empty()) return false;
    const std::size_t cells = attempt.lines.front().matches.size();
    return attempt.lines.size() == 2 ? cells == kCardLength || cells == kPassportLength
                                     : attempt.lines.size() == 3 && cells == kThreeLineCells;
}

bool Better(const Attempt& attempt, const Attempt& than) {
    const bool shaped = OfDocumentShape(attempt);
    if (shaped != OfDocumentShape(than)) return shaped;
    if (shaped && than.mayGoOn && PartOf(than, attempt)) return true;
    if (shaped && attempt.mayGoOn && PartOf(attempt, than)) return false;
    return attempt.score > than.score;
}

namespace {

// Whether the lines of a reading of a card's length (2 x 36) go on past an
// end, by as many cells as a passport's are longer, with print that matches
// the models about as well as a zone's (cells past a card's end, on paper or
// on other print, match poorly).
bool GoesOn(const std::vector<PIX*>& pyramid, const Attempt& attempt, const CellClassifier& classifier);

// The same lines read from the other end: the page upside down.
ZoneCandidate Reversed(const ZoneCandidate& candidate) {
    ZoneCandidate reversed;
    for (auto line = candidate.lines.rbegin(); line != candidate.lines.rend(); ++line)
        reversed.lines.push_back(Reversed(*line));
    reversed.score = candidate.score;
    return reversed;
}

}  // namespace

namespace {

// Candidates read well but short of a document's length, for when no
// zone of a document's shape is found.
struct Partial {
    ZoneCandidate way;
    std::size_t seen;
    double score;
};

// A candidate read the way given; `seen` receives the cells of its lines as
// first read.
Attempt ReadWithFillers(const std::vector<PIX*>& pyramid, const ZoneCandidate& way, double pixelsPerEm,
                        const CellClassifier& classifier, std::size_t& seen) {
    Attempt attempt = ReadCandidate(pyramid, way, pixelsPerEm, classifier);
    // Lines a cell short of (or past) a document's length, one of
    // which ends in fillers: the last filler may be too faint for
    // the locator. Read as the document's length, they are taken
    // when they read as well. (Lines that end in other print are
    // more likely cut short by glare or shadow, and the rest of
    // the zone is looked for further on.)
    seen = attempt.lines.empty() ? 0 : attempt.lines.front().matches.size();
    if (seen > 0 && !OfDocumentShape(attempt) && EndsInFillers(attempt))
        for (const int length : kDocumentLengths) {
            if (std::abs(length - static_cast<int>(seen)) != 1) continue;
            Attempt lengthened = ReadCandidate(pyramid, way, pixelsPerEm, classifier, length);
            if (OfDocumentShape(lengthened) && lengthened.score >= attempt.score - kLengthenedDrop) {
                attempt = std::move(lengthened);
                break;
            }
        }
    return attempt;
}

// Lines well read but several cells short of a document's length, when
// nothing better is found: glare or shadow hid the rest of the zone from
// the locator, at either end. Read as the document's length, either way,
// the longest whose added cells match the models about as well as a
// zone's is taken (cells past a zone's end, on paper or other print,
// match poorly); the cells the locator did not see stay in doubt. The
// same holds for lines read as a card's that go on past an end with such
// print: only a passport's length is then looked for, first from the
// lines read short, then from the card's. The longest reading of the lines
// read short (`partial`, best read first), longer than `shorter` cells; a
// refused one (score -1) when none reads so.
Attempt LongerThanSeen(const std::vector<PIX*>& pyramid, const std::vector<Partial>& partial, int shorter,
                       double pixelsPerEm, const CellClassifier& classifier) {
    for (const Partial& part : partial) {
        Attempt longest;
        int longestLength = 0;
        double longestAdded = 0;
        for (const int length : kDocumentLengths) {
            const int missing = length - static_cast<int>(part.seen);
            if (missing < 2 || missing > kMostCellsHidden || (part.way.lines.size() == 3) != (length == 30) ||
                length <= shorter)
                continue;
            for (const int before : {0, missing}) {
                Attempt longer = ReadCandidate(pyramid, part.way, pixelsPerEm, classifier, length, before);
                if (!OfDocumentShape(longer)) continue;
                const double added =
                    WeakestMatch(longer, before == 0 ? static_cast<int>(part.seen) : 0, before == 0 ? length : missing);
                if (added < kHiddenCellsCorrelation) continue;
                if (length > longestLength || (length == longestLength && added > longestAdded)) {
                    longest = std::move(longer);
                    longestLength = length;
                    longestAdded = added;
                }
            }
        }
        if (longestLength > 0) {
            longest.unseenInDoubt = true;
            return longest;
        }
    }
    return Attempt{};
}

// The lines of a card's length read as a passport's, either way; a refused
// reading (score -1) when the added cells do not match as a zone's.
Attempt LongerThanCard(const std::vector<PIX*>& pyramid, const ZoneCandidate& bestWay, double pixelsPerEm,
                       const CellClassifier& classifier) {
    constexpr int kCard = kCardLength, kPassport = kPassportLength, kMore = kPassport - kCard;
    Attempt longest;
    double longestAdded = kHiddenCellsCorrelation;
    for (const int before : {0, kMore}) {
        Attempt longer = ReadCandidate(pyramid, bestWay, pixelsPerEm, classifier, kPassport, before);
        if (!OfDocumentShape(longer) || longer.lines.front().matches.size() != kPassport) continue;
        const double added = WeakestMatch(longer, before == 0 ? kCard : 0, before == 0 ? kPassport : kMore);
        if (added >= longestAdded) {
            longest = std::move(longer);
            longestAdded = added;
        }
    }
    if (longest.score >= 0) {
        longest.unseenInDoubt = true;
        return longest;
    }
    return Attempt{};
}

}  // namespace

Attempt Search(const std::vector<PIX*>& pyramid, double turn, double pixelsPerEm, const CellClassifier& classifier) {
    Attempt best;
    // Print of the usual contrast first; faint print is looked for only when
    // that finds no zone of a document's shape, so that a page of good print
    // (or one turned away from `turn`, whose lines neither finds) pays little
    // or nothing for it. A glare band or faded ink can hide part of every
    // line, and what is left reads well as a zone of no document's shape: a
    // zone of a document's shape is preferred to it. Faint print, and print
    // under a glare, count only in a document's shape: at those contrasts the
    // lines of ordinary print on a page without a zone read as one of no
    // document's shape.
    const auto done = [&](double enough) { return best.score >= enough && OfDocumentShape(best) && !best.mayGoOn; };
    std::vector<Partial> partial;
    ZoneCandidate bestWay;  // the lines `best` was read on, the way it was read
    LocatorCache levels;  // the faint pass looks at the levels the usual one made
    // Print under a glare is looked for also when what was found reads as
    // poorly as ordinary print does: a glare can hide the zone from both other
    // passes, and a block of ordinary print then reads as a zone of a
    // document's shape, at about 0.6.
    constexpr double kOrdinaryPrintCorrelation = 0.7;
    for (const StrokeContrast contrast : {StrokeContrast::Usual, StrokeContrast::Faint, StrokeContrast::Glare}) {
        if (OfDocumentShape(best) && !best.mayGoOn &&
            (contrast != StrokeContrast::Glare || best.score >= kOrdinaryPrintCorrelation))
            continue;
        for (const ZoneCandidate& candidate :
             LocateZoneCandidates(pyramid, kCandidatesTried, turn, contrast, &levels)) {
            for (const ZoneCandidate& way : {candidate, Reversed(candidate)}) {
                std::size_t seen = 0;
                Attempt attempt = ReadWithFillers(pyramid, way, pixelsPerEm, classifier, seen);
                if (contrast == StrokeContrast::Usual && seen > 0 && attempt.score >= 0 && !OfDocumentShape(attempt))
                    partial.push_back({way, seen, attempt.score});
                if (contrast != StrokeContrast::Usual && !OfDocumentShape(attempt)) continue;
                if (!Better(attempt, best)) continue;
                attempt.mayGoOn = GoesOn(pyramid, attempt, classifier);
                if (attempt.mayGoOn && !Better(attempt, best)) continue;
                best = std::move(attempt);
                bestWay = way;
                if (done(kSureCorrelation)) return best;
            }
            if (done(kConvincingCorrelation)) return best;
        }
    }
    if (OfDocumentShape(best) && !best.mayGoOn) return best;
    // Lines read short of a document's length, or as a card's that go on
    // past an end, read longer (see LongerThanSeen).
    const int shorter = OfDocumentShape(best) ? static_cast<int>(best.lines.front().matches.size()) : 0;
    std::stable_sort(partial.begin(), partial.end(),
                     [](const Partial& a, const Partial& b) { return a.score > b.score; });
    Attempt fromShort = LongerThanSeen(pyramid, partial, shorter, pixelsPerEm, classifier);
    if (fromShort.score >= 0) return fromShort;
    if (best.mayGoOn) {
        Attempt fromCard = LongerThanCard(pyramid, bestWay, pixelsPerEm, classifier);
        if (fromCard.score >= 0) return fromCard;
    }
    return best;
}

bool ShiftedBy(const StripMapping& mapping, double columns, StripMapping& shifted) {
    const double growth = mapping.Stretch(columns);
    if (growth <= 0) return false;
    const double along = columns + mapping.bend * columns * columns;
    const double across = std::sqrt(growth);
    shifted = mapping;
    shifted.alongX = mapping.alongX * growth;
    shifted.alongY = mapping.alongY * growth;
    shifted.acrossX = mapping.acrossX * across;
    shifted.acrossY = mapping.acrossY * across;
    shifted.bend = mapping.bend / growth;
    shifted.originX = mapping.originX + along * mapping.alongX + mapping.pivotRow * (mapping.acrossX - shifted.acrossX);
    shifted.originY = mapping.originY + along * mapping.alongY + mapping.pivotRow * (mapping.acrossY - shifted.acrossY);
    return true;
}

namespace {

// The cells next to a card line's end matched first, and how much worse than
// all cells past it they may match (cells past a card's end, on paper, match
// at most about 0.45).
constexpr int kFirstCellsPast = 3;
constexpr double kFirstCellsSlack = 0.15;

bool GoesOn(const std::vector<PIX*>& pyramid, const Attempt& attempt, const CellClassifier& classifier) {
    constexpr int kCard = kCardLength, kMore = kPassportLength - kCardLength;
    if (attempt.lines.size() != 2 || attempt.lines.front().matches.size() != kCard) return false;
    // The cells a passport's lines would have past each end, on the grid of
    // the lines read: those after the last cell, then those before the first.
    // The first line's few cells next to the end are looked at first: past a
    // card's end they match far too poorly for the rest to be worth matching.
    for (const int from : {kCard, -kMore}) {
        {
            const int next = from > 0 ? from : -kFirstCellsPast;
            StripMapping past;
            if (!ShiftedBy(attempt.lines.front().mapping, next * kCell, past)) continue;
            const Strip strip = SampleStrip(pyramid, past, (kFirstCellsPast + 2 * kMarginCells) * kCell, kStripHeight);
            double sum = 0;
            for (const CellMatch& match : classifier.Match(strip, kMarginCells * kCell,
                                                           kStripMargin + CellGeometry::kBaselineRow, kFirstCellsPast))
                sum += static_cast<double>(match.best) / kFirstCellsPast;
            if (sum < kHiddenCellsCorrelation - kFirstCellsSlack) continue;
        }
        double weakest = 1;
        for (std::size_t i = 0; i < attempt.lines.size() && weakest >= kHiddenCellsCorrelation; ++i) {
            StripMapping past;
            if (!ShiftedBy(attempt.lines[i].mapping, from * kCell, past)) {
                weakest = 0;
                break;
            }
            const Strip strip = SampleStrip(pyramid, past, (kMore + 2 * kMarginCells) * kCell, kStripHeight);
            double sum = 0;
            for (const CellMatch& match :
                 classifier.Match(strip, kMarginCells * kCell, kStripMargin + CellGeometry::kBaselineRow, kMore))
                sum += static_cast<double>(match.best) / kMore;
            weakest = std::min(weakest, sum);
        }
        if (weakest >= kHiddenCellsCorrelation) return true;
    }
    return false;
}

}  // namespace

// Cells brought in past an end must match the models at least this well
// (a zone's glyphs do, read in glare or shadow too; paper does not), and
// the cells they stand for at the other end this much worse each.
constexpr double kGlyphMatch = 0.75;
constexpr double kEndShiftGain = 0.1;

void SettleEnds(const std::vector<PIX*>& pyramid, Attempt& attempt, const CellClassifier& classifier) {
    if (!OfDocumentShape(attempt)) return;
    const int cells = static_cast<int>(attempt.lines.front().matches.size());
    const int width = (cells + 2 * kMarginCells) * kCell;
    const int baseline = kStripMargin + CellGeometry::kBaselineRow;
    // The cells just before each line and just past it, each pair matched on
    // a strip of its own that reaches a cell into the line.
    constexpr int kEndWidth = (kMarginCells + 1) * kCell;
    std::vector<std::vector<CellMatch>> before, after;
    for (const LineReading& line : attempt.lines) {
        before.push_back(classifier.MatchPlain(SampleStrip(pyramid, line.mapping, kEndWidth, kStripHeight), 0, baseline,
                                               kMarginCells));
        StripMapping end;
        if (!ShiftedBy(line.mapping, (cells - 1) * kCell, end)) return;
        after.push_back(classifier.MatchPlain(SampleStrip(pyramid, end, kEndWidth + kMarginCells * kCell, kStripHeight),
                                              (kMarginCells + 1) * kCell, baseline, kMarginCells));
    }
    for (std::size_t i = 0; i < attempt.lines.size(); ++i) {
        LineReading& line = attempt.lines[i];
        int bestShift = 0;
        double bestGain = 0;
        for (const int shift : {1, 2, -1, -2}) {
            const int moved = std::abs(shift);
            double gain = 0;
            bool glyphs = true;
            for (int k = 0; k < moved; ++k) {
                // Moved right, cell k is dropped and past-the-end cell k comes in;
                // moved left, the last cells go and those just before the line come in.
                const CellMatch& in = shift > 0 ? after[i][static_cast<std::size_t>(k)]
                                                : before[i][static_cast<std::size_t>(kMarginCells - moved + k)];
                const CellMatch& out = shift > 0 ? line.matches[static_cast<std::size_t>(k)]
                                                 : line.matches[static_cast<std::size_t>(cells - moved + k)];
                if (static_cast<double>(in.best) < kGlyphMatch) glyphs = false;
                gain += static_cast<double>(in.best) - static_cast<double>(out.best);
            }
            const double needed = kEndShiftGain * moved;
            if (glyphs && gain > needed && gain - needed > bestGain) {
                bestGain = gain - needed;
                bestShift = shift;
            }
        }
        StripMapping shifted;
        if (bestShift == 0 || !ShiftedBy(line.mapping, bestShift * kCell, shifted)) continue;
        line.mapping = shifted;
        const Strip fine = SampleStrip(pyramid, line.mapping, width, kStripHeight);
        line.matches = classifier.Match(fine, kMarginCells * kCell, baseline, cells);
        const int seenFrom = line.seenFrom, seenTo = line.seenTo;
        line.seenFrom = std::clamp(seenFrom - bestShift, 0, cells);
        line.seenTo = std::clamp(seenTo - bestShift, 0, cells);
        // The cells brought in matched as glyphs do: they were seen.
        if (bestShift > 0 && seenTo == cells) line.seenTo = cells;
        if (bestShift < 0 && seenFrom == 0) line.seenFrom = 0;
        line.meanCorrelation = 0;
        for (const CellMatch& match : line.matches) line.meanCorrelation += static_cast<double>(match.best) / cells;
    }
}

}  // namespace tescaro::reader
