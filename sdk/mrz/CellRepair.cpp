#include "sdk/mrz/CellRepair.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tescaro::mrz {
namespace {

// When the characters a cell may hold get less than this share of the
// reader's weight, the reader saw something the layout forbids there (a
// misplaced cell, a smudge): the cell's confidence is cut in proportion.
constexpr float kLayoutMassFloor = 0.1f;
// Runner-ups below this probability are not worth trying.
constexpr float kMinAlternative = 0.002f;
// Bounds of the search: cells tried per check, alternatives per cell,
// repairs kept per check for the joint choice with the composite check.
constexpr std::size_t kCellsPerCheck = 6;
constexpr std::size_t kCellsForComposite = 8;
constexpr std::size_t kAlternativesPerCell = 3;
constexpr std::size_t kRepairsPerCheck = 4;

struct Change {
    int column = 0;  // on line 2, where every check lies
    char to = '<';
};

struct Candidate {
    std::vector<Change> changes;
    double logGain = 0;  // log of (probability after / probability before); <= 0
};

std::size_t Index(char c) { return static_cast<std::size_t>(ZoneCharIndex(c)); }

double LogP(float p) { return std::log(std::max(static_cast<double>(p), 1e-9)); }

std::vector<int> CoveredCells(const CheckRule& rule) {
    std::vector<int> cells;
    for (const auto& span : rule.data)
        for (int i = span.begin; i < span.begin + span.length; ++i) cells.push_back(i);
    cells.push_back(rule.checkAt);
    return cells;
}

// The least confident cells among `cells`, at most `count`.
std::vector<int> LeastConfident(const std::vector<CellReading>& line, std::vector<int> cells, std::size_t count) {
    std::stable_sort(cells.begin(), cells.end(), [&](int a, int b) {
        return line[static_cast<std::size_t>(a)].confidence < line[static_cast<std::size_t>(b)].confidence;
    });
    if (cells.size() > count) cells.resize(count);
    return cells;
}

// Runner-up characters of one cell, most probable first.
std::vector<char> Alternatives(const CellReading& cell) {
    std::vector<std::size_t> order(kZoneAlphabetSize);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cell.p[a] > cell.p[b]; });
    std::vector<char> out;
    for (std::size_t i : order) {
        const char c = kZoneAlphabet[i];
        if (c == cell.chosen || cell.p[i] < kMinAlternative) continue;
        out.push_back(c);
        if (out.size() == kAlternativesPerCell) break;
    }
    return out;
}

// Every change of one or two of `cells` that makes `holds` true, best first.
template <typename Holds>
std::vector<Candidate> Search(const std::vector<CellReading>& line, std::string base, const std::vector<int>& cells,
                              Holds holds, std::size_t keep) {
    std::vector<Candidate> found;
    std::vector<std::vector<char>> alternatives;
    for (int cell : cells) alternatives.push_back(Alternatives(line[static_cast<std::size_t>(cell)]));

    auto gain = [&](int column, char to) {
        const auto& cell = line[static_cast<std::size_t>(column)];
        return LogP(cell.p[Index(to)]) - LogP(cell.p[Index(cell.chosen)]);
    };
    for (std::size_t a = 0; a < cells.size(); ++a) {
        const auto ca = static_cast<std::size_t>(cells[a]);
        const char keepA = base[ca];
        for (char altA : alternatives[a]) {
            base[ca] = altA;
            if (holds(base)) found.push_back({{{cells[a], altA}}, gain(cells[a], altA)});
            for (std::size_t b = a + 1; b < cells.size(); ++b) {
                const auto cb = static_cast<std::size_t>(cells[b]);
                const char keepB = base[cb];
                for (char altB : alternatives[b]) {
                    base[cb] = altB;
                    if (holds(base))
                        found.push_back({{{cells[a], altA}, {cells[b], altB}}, gain(cells[a], altA) + gain(cells[b], altB)});
                }
                base[cb] = keepB;
            }
        }
        base[ca] = keepA;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& x, const Candidate& y) { return x.logGain > y.logGain; });
    if (found.size() > keep) found.resize(keep);
    return found;
}

void ApplyTo(std::string& line, const std::vector<Change>& changes) {
    for (const auto& change : changes) line[static_cast<std::size_t>(change.column)] = change.to;
}

bool AllHold(const Layout& layout, std::string_view line2) {
    return std::all_of(layout.checks.begin(), layout.checks.end(),
                       [&](const CheckRule& rule) { return CheckHolds(rule, line2); });
}

}  // namespace

ZoneReading ApplyLayout(const Layout& layout, const ZoneCells& cells) {
    ZoneReading reading;
    for (std::size_t line = 0; line < kZoneLines; ++line) {
        for (std::size_t column = 0; column < kZoneColumns; ++column) {
            const auto& rule = layout.cells[line][column];
            const auto& raw = cells[line][column].score;
            CellReading cell;
            float mass = 0;
            std::size_t allowed = 0;
            for (std::size_t i = 0; i < kZoneAlphabetSize; ++i) {
                if (!Allows(rule, kZoneAlphabet[i])) continue;
                ++allowed;
                // Negative or NaN scores count as nothing.
                const float score = raw[i] > 0 ? raw[i] : 0.0f;
                cell.p[i] = score;
                mass += score;
            }
            if (mass > 0 && std::isfinite(mass)) {
                for (float& p : cell.p) p /= mass;
            } else {
                for (std::size_t i = 0; i < kZoneAlphabetSize; ++i)
                    cell.p[i] = Allows(rule, kZoneAlphabet[i]) ? 1.0f / static_cast<float>(allowed) : 0.0f;
                mass = 0;
            }
            std::size_t best = 0;
            for (std::size_t i = 1; i < kZoneAlphabetSize; ++i)
                if (cell.p[i] > cell.p[best]) best = i;
            cell.chosen = kZoneAlphabet[best];
            cell.confidence = cell.p[best] * std::min(1.0f, mass / kLayoutMassFloor);
            reading[line].push_back(cell);
        }
    }
    return reading;
}

std::array<std::string, kZoneLines> Lines(const ZoneReading& reading) {
    std::array<std::string, kZoneLines> lines;
    for (std::size_t line = 0; line < kZoneLines; ++line)
        for (const auto& cell : reading[line]) lines[line].push_back(cell.chosen);
    return lines;
}

std::vector<Repair> RepairWithChecks(const Layout& layout, ZoneReading& reading) {
    auto& cells = reading[1];
    std::string line2 = Lines(reading)[1];
    if (AllHold(layout, line2)) return {};

    const CheckRule* composite = nullptr;
    std::vector<const CheckRule*> failing;
    for (const auto& rule : layout.checks) {
        if (rule.key == "composite") composite = &rule;
        else if (!CheckHolds(rule, line2)) failing.push_back(&rule);
    }

    // Repairs of each failing check on its own, then the combination that is
    // most probable, preferring one under which the composite check holds.
    std::vector<std::vector<Candidate>> options;
    for (const CheckRule* rule : failing) {
        auto found = Search(cells, line2, LeastConfident(cells, CoveredCells(*rule), kCellsPerCheck),
                            [rule](const std::string& line) { return CheckHolds(*rule, line); }, kRepairsPerCheck);
        if (found.empty()) found.push_back({});  // leave this check failing
        options.push_back(std::move(found));
    }

    std::vector<std::pair<const CheckRule*, Candidate>> chosen;
    {
        std::vector<std::size_t> pick(options.size(), 0);
        std::vector<std::size_t> best = pick;
        double bestGain = -1e300;
        bool bestHoldsComposite = false;
        for (;;) {
            std::string trial = line2;
            double total = 0;
            for (std::size_t i = 0; i < options.size(); ++i) {
                ApplyTo(trial, options[i][pick[i]].changes);
                total += options[i][pick[i]].logGain;
            }
            const bool holdsComposite = composite == nullptr || CheckHolds(*composite, trial);
            if ((holdsComposite && !bestHoldsComposite) || (holdsComposite == bestHoldsComposite && total > bestGain)) {
                best = pick;
                bestGain = total;
                bestHoldsComposite = holdsComposite;
            }
            std::size_t i = 0;
            while (i < pick.size() && ++pick[i] == options[i].size()) pick[i++] = 0;
            if (i == pick.size()) break;
        }
        for (std::size_t i = 0; i < options.size(); ++i) chosen.push_back({failing[i], options[i][best[i]]});
    }

    std::vector<Repair> repairs;
    auto commit = [&](const CheckRule& rule, const Candidate& candidate) {
        for (const auto& change : candidate.changes) {
            auto& cell = cells[static_cast<std::size_t>(change.column)];
            repairs.push_back({1, change.column, cell.chosen, change.to, rule.name});
            cell.chosen = change.to;
            cell.confidence = cell.p[Index(change.to)];
            line2[static_cast<std::size_t>(change.column)] = change.to;
        }
    };
    for (const auto& [rule, candidate] : chosen) commit(*rule, candidate);

    // The composite check still fails while every other holds: its own digit,
    // or a cell and the check digit of its field, was misread.
    if (composite != nullptr && !CheckHolds(*composite, line2)) {
        bool othersHold = true;
        for (const auto& rule : layout.checks)
            if (&rule != composite && !CheckHolds(rule, line2)) othersHold = false;
        if (othersHold) {
            const auto found = Search(cells, line2, LeastConfident(cells, CoveredCells(*composite), kCellsForComposite),
                                      [&layout](const std::string& line) { return AllHold(layout, line); }, 1);
            if (!found.empty()) commit(*composite, found.front());
        }
    }
    return repairs;
}

void ConfirmByChecks(const Layout& layout, ZoneReading& reading, float threshold) {
    auto& cells = reading[1];
    std::string line2 = Lines(reading)[1];
    if (!AllHold(layout, line2)) return;
    for (const auto& rule : layout.checks) {
        if (rule.key == "composite") continue;
        std::vector<int> unsure;
        for (int column : CoveredCells(rule))
            if (cells[static_cast<std::size_t>(column)].confidence < threshold) unsure.push_back(column);
        if (unsure.size() != 1) continue;
        const auto column = static_cast<std::size_t>(unsure.front());
        CellReading& cell = cells[column];
        double consistent = 0;
        for (std::size_t i = 0; i < kZoneAlphabetSize; ++i) {
            if (cell.p[i] <= 0) continue;
            line2[column] = kZoneAlphabet[i];
            if (AllHold(layout, line2)) consistent += static_cast<double>(cell.p[i]);
        }
        line2[column] = cell.chosen;
        if (consistent <= 0) continue;
        // The layout's doubt (a reading it rules out) is kept: only the share
        // among the characters it allows is sharpened.
        const float chosen = cell.p[Index(cell.chosen)];
        const float layoutShare = cell.confidence / std::max(chosen, 1e-6f);
        const auto sharpened = static_cast<float>(static_cast<double>(chosen) / consistent);
        cell.confidence = std::max(cell.confidence, sharpened * layoutShare);
    }
}

}  // namespace tescaro::mrz
