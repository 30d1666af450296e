#pragma once
// What the zone reader hands to the zone decoder: for every character cell of
// the machine-readable zone, a score for each character the zone may hold.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tescaro {

// The characters a machine-readable zone may hold, in score order.
inline constexpr std::string_view kZoneAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<";
inline constexpr std::size_t kZoneAlphabetSize = 37;
static_assert(kZoneAlphabet.size() == kZoneAlphabetSize);

// The cells of a zone's line: a card's three lines, and the two lines of a
// card, a visa or a passport.
inline constexpr int kThreeLineCells = 30, kCardLineCells = 36, kPassportLineCells = 44;

// Index of a zone character in kZoneAlphabet, or -1 for any other character.
constexpr int ZoneCharIndex(char c) {
    const auto at = kZoneAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// One cell: score[i] is how likely the cell holds kZoneAlphabet[i]. The scores
// are non-negative and add up to 1 (a probability estimate).
struct CellScores {
    std::array<float, kZoneAlphabetSize> score{};
    // False for a cell read where the reader saw no print of the line (a
    // glare or a shadow hid it): its scores say what it most likely holds,
    // but nothing, not even check digits that hold, makes it sure.
    bool seen = true;

    char Best() const {
        std::size_t best = 0;
        for (std::size_t i = 1; i < score.size(); ++i)
            if (score[i] > score[best]) best = i;
        return kZoneAlphabet[best];
    }
    float Confidence() const {
        float best = 0;
        for (float s : score)
            if (s > best) best = s;
        return best;
    }
};

// The cells of one zone, line by line (a passport zone has 2 lines of 44).
using ZoneCells = std::vector<std::vector<CellScores>>;

}  // namespace tescaro
