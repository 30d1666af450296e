#include "sdk/reader/PageTurning.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tescaro::reader {
namespace {

// The columns [first, last) of a turned row that may fall on the page: the
// exact test is left to the caller, this only bounds it (by two pixels more
// each side than the arithmetic needs), so that the white around a turned
// page costs a fill and nothing more. Along the row x and y of the source are
// x0 + dx * i and y0 + dy * i.
void OnPageColumns(double x0, double dx, double y0, double dy, l_int32 w, l_int32 h, l_int32 outWidth, l_int32& first,
                   l_int32& last) {
    double low = 0, high = outWidth;
    const auto bound = [&](double start, double step, double limit) {
        // start + step * i in [0, limit); a step near 0 leaves the row unbounded.
        if (std::abs(step) < 1e-9) return;
        double a = (0 - start) / step, b = (limit - start) / step;
        if (a > b) std::swap(a, b);
        low = std::max(low, std::floor(a) - 2);
        high = std::min(high, std::ceil(b) + 2);
    };
    bound(x0, dx, w - 1);
    bound(y0, dy, h - 1);
    first = static_cast<l_int32>(std::clamp(low, 0.0, static_cast<double>(outWidth)));
    last = static_cast<l_int32>(std::clamp(high, static_cast<double>(first), static_cast<double>(outWidth)));
}

// Pixels [from, to) of an 8 bpp row set white.
void FillWhite(l_uint32* row, l_int32 from, l_int32 to) {
    for (; from < to && from % 4 != 0; ++from) SET_DATA_BYTE(row, from, 255);
    for (; from + 4 <= to; from += 4) row[from / 4] = 0xffffffff;
    for (; from < to; ++from) SET_DATA_BYTE(row, from, 255);
}

}  // namespace

PixPtr TurnLevel(PIX* level, double scale, const TurnedFrame& frame, double turnedWidth, double turnedHeight) {
    const l_int32 w = pixGetWidth(level), h = pixGetHeight(level), wpl = pixGetWpl(level);
    const auto outWidth = static_cast<l_int32>(std::ceil(turnedWidth / scale));
    const auto outHeight = static_cast<l_int32>(std::ceil(turnedHeight / scale));
    PixPtr out(pixCreate(outWidth, outHeight, 8));
    if (!out) return out;
    const l_uint32* data = pixGetData(level);
    l_uint32* target = pixGetData(out.get());
    const l_int32 outWpl = pixGetWpl(out.get());
    const double c = std::cos(frame.turn), s = std::sin(frame.turn);
    std::vector<double> xs(static_cast<std::size_t>(outWidth)), ys(xs.size());
    for (l_int32 j = 0; j < outHeight; ++j) {
        l_uint32* row = target + j * outWpl;
        const double ty = (j + 0.5) * scale - 0.5 - frame.turnedCentreY;
        const double firstX = 0.5 * scale - 0.5 - frame.turnedCentreX;  // tx at i = 0
        const double x0 = (frame.pageCentreX + c * firstX - s * ty + 0.5) / scale - 0.5;
        const double y0 = (frame.pageCentreY + s * firstX + c * ty + 0.5) / scale - 0.5;
        l_int32 first = 0, last = 0;
        OnPageColumns(x0, c, y0, s, w, h, outWidth, first, last);
        FillWhite(row, 0, first);
        FillWhite(row, last, outWidth);
        // The source positions of the row's pixels first, two at a time where
        // SSE2 is there (the same operations in the same order: the same values).
        const double sy = s * ty, cy = c * ty;
        l_int32 i = first;
#if defined(__SSE2__)
        const __m128d half = _mm_set1_pd(0.5), scales = _mm_set1_pd(scale), cs = _mm_set1_pd(c), ss = _mm_set1_pd(s);
        const __m128d centreX = _mm_set1_pd(frame.turnedCentreX), pageX = _mm_set1_pd(frame.pageCentreX),
                      pageY = _mm_set1_pd(frame.pageCentreY), sys = _mm_set1_pd(sy), cys = _mm_set1_pd(cy);
        for (; i + 2 <= last; i += 2) {
            const __m128d at = _mm_set_pd(i + 1, i);
            const __m128d tx = _mm_sub_pd(_mm_sub_pd(_mm_mul_pd(_mm_add_pd(at, half), scales), half), centreX);
            const __m128d px = _mm_sub_pd(_mm_add_pd(pageX, _mm_mul_pd(cs, tx)), sys);
            const __m128d py = _mm_add_pd(_mm_add_pd(pageY, _mm_mul_pd(ss, tx)), cys);
            _mm_storeu_pd(xs.data() + i, _mm_sub_pd(_mm_div_pd(_mm_add_pd(px, half), scales), half));
            _mm_storeu_pd(ys.data() + i, _mm_sub_pd(_mm_div_pd(_mm_add_pd(py, half), scales), half));
        }
#endif
        for (; i < last; ++i) {
            const double tx = (i + 0.5) * scale - 0.5 - frame.turnedCentreX;
            const double px = frame.pageCentreX + c * tx - sy, py = frame.pageCentreY + s * tx + cy;
            xs[static_cast<std::size_t>(i)] = (px + 0.5) / scale - 0.5;
            ys[static_cast<std::size_t>(i)] = (py + 0.5) / scale - 0.5;
        }
        const auto pixel = [&](l_int32 at) {
            const double x = xs[static_cast<std::size_t>(at)], y = ys[static_cast<std::size_t>(at)];
            // Off the page is white: an edge pixel repeated would draw streaks that look like lines.
            if (!(x >= 0 && y >= 0 && x < w - 1 && y < h - 1)) {
                SET_DATA_BYTE(row, at, 255);
                return;
            }
            const auto x0i = static_cast<l_int32>(x), y0i = static_cast<l_int32>(y);  // the floor, both being >= 0
            const double fx = x - x0i, fy = y - y0i;
            const l_uint32* upper = data + y0i * wpl;
            const l_uint32* lower = upper + wpl;
            const double v = (GET_DATA_BYTE(upper, x0i) * (1 - fx) + GET_DATA_BYTE(upper, x0i + 1) * fx) * (1 - fy) +
                             (GET_DATA_BYTE(lower, x0i) * (1 - fx) + GET_DATA_BYTE(lower, x0i + 1) * fx) * fy;
            SET_DATA_BYTE(row, at, static_cast<l_uint8>(v + 0.5));
        };
        i = first;
#if defined(__SSE2__)
        // Two pixels on the page at a time, their four neighbours read one by one.
        const __m128d one = _mm_set1_pd(1.0);
        for (; i + 2 <= last; i += 2) {
            const auto k = static_cast<std::size_t>(i);
            const bool onPage = xs[k] >= 0 && ys[k] >= 0 && xs[k] < w - 1 && ys[k] < h - 1 && xs[k + 1] >= 0 &&
                                ys[k + 1] >= 0 && xs[k + 1] < w - 1 && ys[k + 1] < h - 1;
            if (!onPage) {
                pixel(i);
                pixel(i + 1);
                continue;
            }
            const auto xa = static_cast<l_int32>(xs[k]), ya = static_cast<l_int32>(ys[k]);
            const auto xb = static_cast<l_int32>(xs[k + 1]), yb = static_cast<l_int32>(ys[k + 1]);
            const l_uint32 *upperA = data + ya * wpl, *upperB = data + yb * wpl;
            const __m128d fx = _mm_sub_pd(_mm_loadu_pd(xs.data() + k), _mm_set_pd(xb, xa));
            const __m128d fy = _mm_sub_pd(_mm_loadu_pd(ys.data() + k), _mm_set_pd(yb, ya));
            const __m128d ul = _mm_set_pd(GET_DATA_BYTE(upperB, xb), GET_DATA_BYTE(upperA, xa));
            const __m128d ur = _mm_set_pd(GET_DATA_BYTE(upperB, xb + 1), GET_DATA_BYTE(upperA, xa + 1));
            const __m128d ll = _mm_set_pd(GET_DATA_BYTE(upperB + wpl, xb), GET_DATA_BYTE(upperA + wpl, xa));
            const __m128d lr = _mm_set_pd(GET_DATA_BYTE(upperB + wpl, xb + 1), GET_DATA_BYTE(upperA + wpl, xa + 1));
            const __m128d restX = _mm_sub_pd(one, fx), restY = _mm_sub_pd(one, fy);
            const __m128d top = _mm_add_pd(_mm_mul_pd(ul, restX), _mm_mul_pd(ur, fx));
            const __m128d bottom = _mm_add_pd(_mm_mul_pd(ll, restX), _mm_mul_pd(lr, fx));
            const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(top, restY), _mm_mul_pd(bottom, fy)), half);
            alignas(16) double values[2];
            _mm_store_pd(values, v);
            SET_DATA_BYTE(row, i, static_cast<l_uint8>(values[0]));
            SET_DATA_BYTE(row, i + 1, static_cast<l_uint8>(values[1]));
        }
#endif
        for (; i < last; ++i) pixel(i);
    }
    return out;
}

PixPtr TurnStrokes(PIX* ink, double turn, double room) {
    const l_int32 width = pixGetWidth(ink), height = pixGetHeight(ink), wpl = pixGetWpl(ink);
    const double c = std::cos(turn), s = std::sin(turn);
    const auto outWidth = static_cast<l_int32>(std::ceil(std::abs(c) * width + std::abs(s) * height)) + 2;
    const auto outHeight = static_cast<l_int32>(std::ceil(std::abs(s) * width + std::abs(c) * height)) + 2;
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    double tx = (outWidth - 1) / 2.0, ty = (outHeight - 1) / 2.0;
    const l_uint32* data = pixGetData(ink);
    // Only the turned box of the strokes is kept, with room for the
    // closing along the rows: the white around them costs nothing then.
    l_int32 top = height, bottom = -1, left = width, right = -1;
    for (l_int32 y = 0; y < height; ++y) {
        const l_uint32* row = data + y * wpl;
        for (l_int32 word = 0; word < wpl; ++word)
            if (row[word] != 0) {
                top = std::min(top, y);
                bottom = y;
                left = std::min(left, word * 32 + __builtin_clz(row[word]));
                right = std::max(right, std::min(width - 1, word * 32 + 31 - __builtin_ctz(row[word])));
            }
    }
    if (bottom < 0) return PixPtr(pixCreate(1, 1, 1));
    double lowU = 1e30, lowV = 1e30, highU = -1e30, highV = -1e30;
    for (const l_int32 x : {left, right})
        for (const l_int32 y : {top, bottom}) {
            const double u = tx + c * (x - cx) + s * (y - cy), v = ty - s * (x - cx) + c * (y - cy);
            lowU = std::min(lowU, u);
            highU = std::max(highU, u);
            lowV = std::min(lowV, v);
            highV = std::max(highV, v);
        }
    const double shiftU = std::max(0.0, std::floor(lowU - room)), shiftV = std::max(0.0, std::floor(lowV - room));
    tx -= shiftU;
    ty -= shiftV;
    const l_int32 keptWidth = std::min(outWidth, static_cast<l_int32>(std::ceil(highU - shiftU + room)) + 1);
    const l_int32 keptHeight = std::min(outHeight, static_cast<l_int32>(std::ceil(highV - shiftV + room)) + 1);
    PixPtr out(pixCreate(std::max(1, keptWidth), std::max(1, keptHeight), 1));
    if (!out) return out;
    l_uint32* target = pixGetData(out.get());
    const l_int32 outWpl = pixGetWpl(out.get());
    for (l_int32 y = top; y <= bottom; ++y) {
        const l_uint32* row = data + y * wpl;
        // Where pixel x of the row goes: (rowX + c x, rowY - s x), plus a half for rounding.
        const double rowX = tx - c * cx + s * (y - cy) + 0.5, rowY = ty + s * cx + c * (y - cy) + 0.5;
        for (l_int32 word = 0; word < wpl; ++word) {
            l_uint32 bits = row[word];
            while (bits != 0) {
                const int bit = __builtin_clz(bits);
                bits &= ~(0x80000000u >> bit);
                const l_int32 x = word * 32 + bit;
                if (x >= width) break;
                const double u = rowX + c * x, v = rowY - s * x;
                if (!(u >= 0 && v >= 0)) continue;
                const auto i = static_cast<l_int32>(u), j = static_cast<l_int32>(v);
                if (i < keptWidth && j < keptHeight) SET_DATA_BIT(target + j * outWpl, i);
            }
        }
    }
    return out;
}

}  // namespace tescaro::reader
