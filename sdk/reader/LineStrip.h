#pragma once
// A zone line resampled from the page into an upright strip whose cells are
// one model cell wide (LineStrip.cpp), and the fitting that puts the strip's
// cells on the line's characters (LineFit.cpp).

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tescaro::reader {

// Maps strip coordinates (a along the line, b across it) to page coordinates:
// page = origin + a * along + b * across. Pixel centres are at integers.
// A line seen in perspective has its far end foreshortened, along it as the
// square of the scale across it (a camera turned about an axis across the
// line). With a bend, the page distance per strip column grows linearly along
// the strip, and per strip row as its square root:
//   page = origin + (a + bend a^2) along + (pivotRow + (b - pivotRow) sqrt(1 + 2 bend a)) across,
// so that the row pivotRow (the ink's middle) follows the line.
struct StripMapping {
    double originX = 0, originY = 0;
    double alongX = 1, alongY = 0;
    double acrossX = 0, acrossY = 1;
    double bend = 0, pivotRow = 0;

    double X(double a, double b) const {
        if (bend == 0) return originX + a * alongX + b * acrossX;
        return originX + (a + bend * a * a) * alongX + (pivotRow + (b - pivotRow) * AcrossStretch(a)) * acrossX;
    }
    double Y(double a, double b) const {
        if (bend == 0) return originY + a * alongY + b * acrossY;
        return originY + (a + bend * a * a) * alongY + (pivotRow + (b - pivotRow) * AcrossStretch(a)) * acrossY;
    }
    // The page distance per strip column, and per strip row, at column a,
    // relative to column 0's.
    double Stretch(double a) const { return 1 + 2 * bend * a; }
    double AcrossStretch(double a) const { return std::sqrt(std::max(0.0, Stretch(a))); }
};

// Darkness of a line strip: 0 for paper, about 1 for ink, row-major.
struct Strip {
    int width = 0;
    int height = 0;
    std::vector<float> darkness;
    // The running sums of the columns' darkness (entry x: columns 0 to x - 1,
    // each summed from the top row down), width + 1 of them, made by
    // SampleStrip for the fitting below, which otherwise sums the columns
    // itself. Whoever changes darkness afterwards clears it.
    std::vector<double> columnInkSums;

    float At(int x, int y) const { return darkness[static_cast<std::size_t>(y * width + x)]; }
};

// The running sums of a strip's column ink: sums[i] = column 0 + ... + column
// i-1 (what SampleStrip keeps in columnInkSums).
std::vector<double> ColumnInkSums(const Strip& strip);

// Resamples the page through the mapping (bilinear). The page is given as its
// pyramid (each level half the one before, 8 bpp or, at level 0, 32 bpp read as
// grey; all read in place); the level whose pixels are closest to,
// but not smaller than, the strip's pixels is used, so large print is not aliased.
// Points off the page read as paper.
Strip SampleStrip(const std::vector<PIX*>& pyramid, const StripMapping& mapping, int width, int height);

// Where the characters of a line sit in a first, approximate strip.
struct LineFit {
    double firstCell = 0;  // strip x of the left edge of the line's first cell
    double pitch = 0;  // strip pixels per cell
    double centerRow = 0;  // strip row of the ink's middle at the strip's centre column
    double slope = 0;  // change of the ink's middle row per strip column
    double quality = 0;  // 0..1, how clearly the cells and gaps were seen
    // Cell k's left edge is at firstCell + k * pitch + curve * k * (k - cells):
    // the pitch changes along the line by 2 curve a cell (0 unless asked for).
    double curve = 0;
    double CellEdge(double k, int cells) const { return firstCell + k * pitch + curve * k * (k - cells); }
};

// Fits the line's cells in a strip whose cells are about expectedPitch columns
// wide and whose first cell is near x = expectedFirstCell. With `curved`, the
// pitch may also change evenly along the line (a strip that follows a
// foreshortened line only about as it is foreshortened leaves such a change).
LineFit FitLine(const Strip& strip, double expectedFirstCell, double expectedPitch, int cells, bool curved = false);

// How well a line whose ink runs from strip column inkFrom to inkTo splits into
// `cells` cells of equal pitch: ink in the cells' cores and none at their
// edges gives about 1, a wrong count about 0 or less. firstCell and pitch
// receive the best grid for that count. A rough search (the pitch that the ink's
// extent gives, a few starts) is enough to tell counts apart and is much cheaper.
enum class GridSearch { Rough, Fine };
double CellGridAgreement(const Strip& strip, double inkFrom, double inkTo, int cells, double& firstCell, double& pitch,
                         GridSearch search = GridSearch::Fine);

// How the pitch of a line's cells changes along a strip whose ink runs from
// column inkFrom to inkTo, as the relative change of the pitch per column
// (0 when the line is seen square on, or when it cannot be told): the pitch
// is measured on the first and the last third of the ink, each between
// shortestPitch and longestPitch columns.
double PitchGradient(const Strip& strip, double inkFrom, double inkTo, double shortestPitch, double longestPitch);

// The ink of a strip between two columns (the sum of its darkness).
double InkBetween(const Strip& strip, double from, double to);

}  // namespace tescaro::reader
