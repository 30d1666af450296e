#pragma once
// Golden zones for the decoder's tests and a way to turn text into reader scores.

#include "sdk/common/ZoneCells.h"
#include "sdk/mrz/CheckDigit.h"
#include "sdk/mrz/Date.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tescaro::mrz::testing {

// The day the tests are "run" on, for century inference.
inline const Date kToday{2026, 12, 18};

inline const std::vector<std::string> kTd3Specimen = {
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
    "L898902C36UTO7408122F1204159ZE184226B<<<<<10",
};

// The ICAO specimens of the other formats.
inline const std::vector<std::string> kTd1Specimen = {
    "I<UTOD231458907<<<<<<<<<<<<<<<",
    "7408122F1204159UTO<<<<<<<<<<<6",
    "ERIKSSON<<ANNA<MARIA<<<<<<<<<<",
};
inline const std::vector<std::string> kTd2Specimen = {
    "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<",
    "D231458907UTO7408122F1204159<<<<<<<6",
};
// The French national identity card of 1988-2021 (2 x 36, its own fields):
// LEMOINE-DURAND, Marie and Claire, born 14.02.1985, card 0307 750 12345
// issued in March 2003, office 075 013.
inline const std::vector<std::string> kFrenchCard = {
    "IDFRALEMOINE<DURAND<<<<<<<<<<<075013",
    "0307750123457MARIE<<CLAIRE<8502142F9",
};
inline const std::vector<std::string> kMrvASpecimen = {
    "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
    "L8988901C4XXX4009078F96121096ZE184226B<<<<<<",
};
inline const std::vector<std::string> kMrvBSpecimen = {
    "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<",
    "L8988901C4XXX4009078F9612109<<<<<<<<",
};

inline const std::vector<std::string> kRussianCitizen = {
    "PNRUSIVANOV<<ALEKSEQ<PETROVI3<<<<<<<<<<<<<<<",
    "4501234568RUS8503150M<<<<<<<9100420770001<58",
};

// A zone line: the text padded with fillers to `length`.
inline std::string Line(std::string text, std::size_t length = 44) {
    text.resize(length, '<');
    return text;
}

// The score slot of a zone character; a test that names any other character
// is itself wrong.
inline std::size_t ScoreIndex(char c) {
    const int index = ZoneCharIndex(c);
    if (index < 0) throw std::invalid_argument(std::string("not a zone character: ") + c);
    return static_cast<std::size_t>(index);
}

// Rewrites the composite check digit of line 2 (positions 1-10, 14-20, 22-43).
inline void FixComposite(std::string& line2) {
    line2[43] = CheckDigitChar(line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22));
}

// Rewrites the check digit at `at` over line2[begin, begin + length), then the composite.
inline void FixCheck(std::string& line2, std::size_t begin, std::size_t length, std::size_t at) {
    line2[at] = CheckDigitChar(line2.substr(begin, length));
    FixComposite(line2);
}

// Reader scores that read `lines` with the given confidence, the rest spread
// evenly over the other characters.
inline ZoneCells CellsOf(const std::vector<std::string>& lines, float confidence = 0.98f) {
    ZoneCells cells;
    for (const auto& line : lines) {
        std::vector<CellScores> row;
        for (char c : line) {
            CellScores cell;
            const float rest = (1.0f - confidence) / static_cast<float>(kZoneAlphabetSize - 1);
            cell.score.fill(rest);
            cell.score[ScoreIndex(c)] = confidence;
            row.push_back(cell);
        }
        cells.push_back(std::move(row));
    }
    return cells;
}

// Sets one cell (0-based) to the given scores; the rest of its weight is spread evenly.
inline void SetCell(ZoneCells& cells, std::size_t line, std::size_t column,
                    std::vector<std::pair<char, float>> scores) {
    CellScores& cell = cells[line][column];
    float used = 0;
    for (const auto& [c, p] : scores) used += p;
    const float rest = (1.0f - used) / static_cast<float>(kZoneAlphabetSize - scores.size());
    cell.score.fill(rest > 0 ? rest : 0.0f);
    for (const auto& [c, p] : scores) cell.score[ScoreIndex(c)] = p;
}

}  // namespace tescaro::mrz::testing
