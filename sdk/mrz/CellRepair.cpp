#include "sdk/mrz/CellRepair.h"

#include "sdk/mrz/StateCodes.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <tuple>

namespace tescaro::mrz {
namespace {

// When the characters a cell may hold get less than this share of the
// reader's weight, the reader saw something the layout forbids there (a
// misplaced cell, a smudge): the cell's confidence is cut in proportion.
constexpr float kLayoutMassFloor = 0.1f;
// A character the reader gave at least this, in a cell where the layout's
// characters got less than kLayoutMassFloor, is what is printed there.
constexpr float kReadAsPrinted = 0.85f;
// Runner-ups below this probability are not worth trying.
constexpr float kMinAlternative = 0.002f;
// Bounds of the search: cells tried per check, alternatives per cell,
// repairs kept per check for the joint choice with the composite check.
constexpr std::size_t kCellsPerCheck = 6;
constexpr std::size_t kCellsForComposite = 8;
constexpr std::size_t kAlternativesPerCell = 3;
constexpr std::size_t kRepairsPerCheck = 4;
// A cell whose pick has less than this probability was not read at all.
constexpr float kUnreadable = 0.3f;
// The most cells one check digit is taken to correct.
constexpr std::size_t kMaxChangesPerCheck = 2;
// Below this share of the reader's weight (against the best reading cell by
// cell), no code of the list is taken for a state field.
constexpr double kCodeListPlausible = 0.01;

struct Change {
    CellAt cell;
    char to = '<';
};

struct Candidate {
    std::vector<Change> changes;
    double logGain = 0;  // log of (probability after / probability before); <= 0
};

std::size_t Index(char c) { return static_cast<std::size_t>(ZoneCharIndex(c)); }

double LogP(float p) { return std::log(std::max(static_cast<double>(p), 1e-9)); }

CellReading& Cell(LaidOutCells& reading, CellAt at) {
    return reading[static_cast<std::size_t>(at.line)][static_cast<std::size_t>(at.column)];
}
const CellReading& Cell(const LaidOutCells& reading, CellAt at) {
    return reading[static_cast<std::size_t>(at.line)][static_cast<std::size_t>(at.column)];
}
char& Char(ZoneLines& lines, CellAt at) {
    return lines[static_cast<std::size_t>(at.line)][static_cast<std::size_t>(at.column)];
}
char Char(const ZoneLines& lines, CellAt at) {
    return lines[static_cast<std::size_t>(at.line)][static_cast<std::size_t>(at.column)];
}

// The least confident cells among `cells`, at most `count`.
std::vector<CellAt> LeastConfident(const LaidOutCells& reading, std::vector<CellAt> cells, std::size_t count) {
    std::stable_sort(cells.begin(), cells.end(),
                     [&](CellAt a, CellAt b) { return Cell(reading, a).confidence < Cell(reading, b).confidence; });
    if (cells.size() > count) cells.resize(count);
    return cells;
}

// A runner-up is live when its odds against the character chosen are at
// least this, after the prior below. The reader's small runner-up scores are
// not calibrated: on thin or worn print it scores a 7 read as Z 0.98 or 0.99
// and gives the 7 only 0.005 to 0.01, and on one page the same glyph is
// misread alike wherever it stands.
constexpr float kLiveOdds = 0.01f;
// A runner-up counts towards a rival reading the checks cannot rule out when
// its odds are at least this. Measured on real print (42 specimen documents:
// of 86 misread cells, 45 had the printed character as a runner-up, at odds
// of 0.05 or more but one, on an illegible photo) and on 2880 generated pages
// of thin, heavy, small, soft and low-resolution print (30 misread cells, the
// printed character at odds of 0.04 or more): two misreads at lower odds that
// still agree with every check are not what the reader does.
constexpr float kRivalOdds = 0.03f;
// A live runner-up stands out of the rest: it holds at least this share of
// the weight the reader left beside its pick. Weight spread thinly over many
// characters is noise, not one glyph taken for another.
constexpr float kDistinctShare = 0.25f;
// Prior odds of a digit against a letter in a cell that takes both: the
// document number and the optional data hold mostly digits. A letter or a
// filler read where a digit is nearly as plausible is the reader's usual
// slip; a digit read where a letter is is not.
constexpr float kDigitOdds = 10.0f;
// Bound of the search for rival readings: more live runner-ups than this
// under the checks are more than they can vouch for.
constexpr std::size_t kMaxLiveOptions = 24;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The prior weight of `c` in a cell: kDigitOdds for a digit where letters may
// stand too, else 1.
float DigitPrior(const CellRule& rule, char c) {
    return IsDigit(c) && Allows(rule, '0') && Allows(rule, 'A') ? kDigitOdds : 1.0f;
}

// The odds of `to` against the character a cell chose, after the prior.
float LiveOdds(const Layout& layout, CellAt at, const CellReading& cell, char to) {
    float odds = cell.p[Index(to)] / std::max(cell.p[Index(cell.chosen)], 1e-6f);
    const CellRule& rule = layout.Rule(at.line, at.column);
    if (Allows(rule, '0') && Allows(rule, 'A') && IsDigit(to) != IsDigit(cell.chosen))
        odds = IsDigit(to) ? odds * kDigitOdds : odds / kDigitOdds;
    return odds;
}

// The odds of `to` against the pick for a rival reading. The digit prior
// counts only for a 0 against an O: the two have one outline in OCR-B and
// differ in width alone, which curved pages, perspective and soft focus take
// away. Other letters and digits differ in their strokes (B/8, S/5, Z/2, G/6),
// and the reader's scores tell them apart: on 5990 generated pages of every
// class and the 42 specimen documents, every letter read where a digit is
// printed, in a cell that takes both and with the digit among the three
// best, was an O for a 0 (at odds from 0.014), while the 538 letters and
// fillers read there with another digit at odds of 0.001 to 0.03 beside
// them were all right.
float RivalOdds(const Layout& layout, CellAt at, const CellReading& cell, char to) {
    const float odds = LiveOdds(layout, at, cell, to);
    if (IsDigit(to) && !IsDigit(cell.chosen) && !(to == '0' && cell.chosen == 'O'))
        return cell.p[Index(to)] / std::max(cell.p[Index(cell.chosen)], 1e-6f);
    return odds;
}

// A digit live beside a letter or a filler read in a cell that takes
// digits, as a rival of its own: nothing but a check could rule it out.
bool UncheckedRival(const Layout& layout, CellAt at, const CellReading& cell, char to) {
    if (cell.asRead || !IsDigit(to) || !Allows(layout.Rule(at.line, at.column), '0') ||
        !(IsLetter(cell.chosen) || cell.chosen == '<'))
        return false;
    const float doubt = 1.0f - cell.p[Index(cell.chosen)];
    return cell.p[Index(to)] > 0 && RivalOdds(layout, at, cell, to) >= kLiveOdds &&
           cell.p[Index(to)] >= kDistinctShare * doubt;
}

// A runner-up with the odds to replace the pick.
bool IsLive(const Layout& layout, CellAt at, const CellReading& cell, char to) {
    return LiveOdds(layout, at, cell, to) >= kLiveOdds;
}

// Runner-up characters of one cell, most probable first: those with the
// weight of evidence to replace the pick (see IsLive). A cell the reader was
// sure of is not changed to make a check hold: the check digit may be the
// one that is wrong on paper, and the cells as read are then the least
// damaging answer.
std::vector<char> Alternatives(const Layout& layout, CellAt at, const CellReading& cell) {
    std::vector<std::size_t> order(kZoneAlphabetSize);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cell.p[a] > cell.p[b]; });
    std::vector<char> out;
    if (cell.asRead) return out;
    for (std::size_t i : order) {
        const char c = kZoneAlphabet[i];
        if (c == cell.chosen || cell.p[i] < kMinAlternative || !IsLive(layout, at, cell, c)) continue;
        out.push_back(c);
        if (out.size() == kAlternativesPerCell) break;
    }
    return out;
}

// Every change of one or two of `cells` that makes `holds` true, best first.
template <typename Holds>
std::vector<Candidate> Search(const Layout& layout, const LaidOutCells& reading, ZoneLines base,
                              const std::vector<CellAt>& cells, Holds holds, std::size_t keep) {
    std::vector<Candidate> found;
    std::vector<std::vector<char>> alternatives;
    for (CellAt cell : cells) alternatives.push_back(Alternatives(layout, cell, Cell(reading, cell)));

    auto gain = [&](CellAt at, char to) {
        const auto& cell = Cell(reading, at);
        return LogP(cell.p[Index(to)]) - LogP(cell.p[Index(cell.chosen)]);
    };
    for (std::size_t a = 0; a < cells.size(); ++a) {
        char& ca = Char(base, cells[a]);
        const char keepA = ca;
        for (char altA : alternatives[a]) {
            ca = altA;
            if (holds(base)) found.push_back({{{cells[a], altA}}, gain(cells[a], altA)});
            for (std::size_t b = a + 1; b < cells.size(); ++b) {
                char& cb = Char(base, cells[b]);
                const char keepB = cb;
                for (char altB : alternatives[b]) {
                    cb = altB;
                    if (holds(base))
                        found.push_back(
                            {{{cells[a], altA}, {cells[b], altB}}, gain(cells[a], altA) + gain(cells[b], altB)});
                }
                cb = keepB;
            }
        }
        ca = keepA;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& x, const Candidate& y) { return x.logGain > y.logGain; });
    if (found.size() > keep) found.resize(keep);
    return found;
}

void ApplyTo(ZoneLines& lines, const std::vector<Change>& changes) {
    for (const auto& change : changes) Char(lines, change.cell) = change.to;
}

// Every date `trial` changes from `lines` exists, and none it changes makes
// an issue or expiry date before the birth date.
bool DatesHold(const Layout& layout, const ZoneLines& lines, const ZoneLines& trial, const Date& today) {
    struct Known {
        Date date;
        bool changed = false;
    };
    std::optional<Known> birth;
    std::vector<Known> later;  // issue and expiry dates
    for (const FieldSpan& field : layout.fields) {
        if (field.type != FieldType::Date) continue;
        const auto& span = field.span;
        const auto line = static_cast<std::size_t>(span.line);
        const auto begin = static_cast<std::size_t>(span.begin);
        const auto length = static_cast<std::size_t>(span.length);
        const std::string_view after = std::string_view(trial[line]).substr(begin, length);
        const bool changed = after != std::string_view(lines[line]).substr(begin, length);
        const auto date = FromYymmdd(after, field.century, today);
        if (changed && !date) return false;
        if (!date) continue;
        if (field.key == "birth_date")
            birth = Known{*date, changed};
        else
            later.push_back({*date, changed});
    }
    auto key = [](const Date& d) { return std::tuple(d.year, d.month, d.day); };
    return !birth || std::all_of(later.begin(), later.end(), [&](const Known& d) {
        return !(d.changed || birth->changed) || key(d.date) >= key(birth->date);
    });
}

// Bounds of the joint weighing of unsure cells under the checks.
constexpr std::size_t kMaxUnsureCells = 8;
// A run of this many fillers ends a name: fillers pad a name field to its
// end, and no name part is ever separated by more than two.
constexpr std::size_t kPaddingRun = 4;
// The most fillers between two parts of a name (the surname and the given
// names: <<).
constexpr std::size_t kFillersBeforeAPart = 2;
constexpr double kMaxReadings = 20000;
// Characters below this probability are not enumerated; their weight is
// counted as if every reading with them held the checks.
constexpr float kNegligible = 1e-4f;

}  // namespace

bool IsNameField(const FieldSpan& field) {
    return field.key == "name" || field.key == "surname" || field.key == "given_names";
}

LaidOutCells ApplyLayout(const Layout& layout, const ZoneCells& cells) {
    LaidOutCells reading(static_cast<std::size_t>(layout.lines));
    for (std::size_t line = 0; line < reading.size(); ++line) {
        for (std::size_t column = 0; column < static_cast<std::size_t>(layout.columns); ++column) {
            const auto& rule = layout.cells[line][column];
            const auto& raw = cells[line][column].score;
            CellReading cell;
            cell.seen = cells[line][column].seen;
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
            // A letter read unsurely where a digit may stand gives way to the
            // digit the prior favours (the reader takes 0 for O, 8 for B on
            // worn print, rarely the other way round); one read with
            // confidence stays.
            if (cell.p[best] < kReadAsPrinted && IsLetter(kZoneAlphabet[best])) {
                const std::size_t letter = best;
                for (std::size_t i = 0; i < kZoneAlphabetSize; ++i)
                    if (IsDigit(kZoneAlphabet[i]) && cell.p[i] * DigitPrior(rule, kZoneAlphabet[i]) > cell.p[letter] &&
                        (best == letter || cell.p[i] > cell.p[best]))
                        best = i;
            }
            cell.chosen = kZoneAlphabet[best];
            cell.confidence = cell.p[best] * std::min(1.0f, mass / kLayoutMassFloor);
            const CellScores& scores = cells[line][column];
            // Not in a cell of digits alone (dates, check digits): no letter
            // is ever printed there, and on curved or soft print the reader
            // can be sure of an O where a 0 stands. The layout's digit is then
            // taken, in doubt, and the check decides.
            const bool digitsOnly = rule.cls == CellClass::Digit || rule.cls == CellClass::DigitOrFiller;
            if (mass < kLayoutMassFloor && scores.Confidence() >= kReadAsPrinted && !digitsOnly) {
                cell.chosen = scores.Best();
                cell.confidence = scores.Confidence();
                cell.asRead = true;
            }
            reading[line].push_back(cell);
        }
    }
    return reading;
}

ZoneLines Lines(const LaidOutCells& reading) {
    ZoneLines lines(reading.size());
    for (std::size_t line = 0; line < reading.size(); ++line)
        for (const auto& cell : reading[line]) lines[line].push_back(cell.chosen);
    return lines;
}

std::vector<Repair> RepairWithChecks(const Layout& layout, LaidOutCells& reading, const Date& today) {
    ZoneLines lines = Lines(reading);
    if (AllChecksHold(layout, lines)) return {};

    const CheckRule* composite = nullptr;
    std::vector<const CheckRule*> failing;
    for (const auto& rule : layout.checks) {
        if (rule.key == "composite")
            composite = &rule;
        else if (!CheckHolds(rule, lines))
            failing.push_back(&rule);
    }
    // A repair may change the digits of a date only into a date that exists,
    // and not to one before the holder's birth.
    auto sane = [&](const ZoneLines& trial) { return DatesHold(layout, lines, trial, today); };

    // Repairs of each failing check on its own, then the combination that is
    // most probable, preferring one under which the composite check holds.
    std::vector<std::vector<Candidate>> options;
    for (const CheckRule* rule : failing) {
        // One check digit settles one cell the reader could not read; with
        // more of them under it, any repair would be a guess.
        const auto covered = CoveredCells(*rule, lines);
        const auto unread = std::count_if(covered.begin(), covered.end(),
                                          [&](CellAt cell) { return Cell(reading, cell).confidence < kUnreadable; });
        if (unread > 1) {
            options.push_back({Candidate{}});  // leave this check failing
            continue;
        }
        auto found = Search(
            layout, reading, lines, LeastConfident(reading, covered, kCellsPerCheck),
            [&](const ZoneLines& trial) { return CheckHolds(*rule, trial) && sane(trial); }, kRepairsPerCheck);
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
            ZoneLines trial = lines;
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
            auto& cell = Cell(reading, change.cell);
            repairs.push_back({change.cell.line, change.cell.column, cell.chosen, change.to, rule.name});
            cell.chosen = change.to;
            cell.confidence = cell.p[Index(change.to)];
            Char(lines, change.cell) = change.to;
        }
    };
    for (const auto& [rule, candidate] : chosen) commit(*rule, candidate);

    // The composite check still fails while every other holds: its own digit,
    // or a cell and the check digit of its field, was misread.
    if (composite != nullptr && !CheckHolds(*composite, lines)) {
        bool othersHold = true;
        for (const auto& rule : layout.checks)
            if (&rule != composite && !CheckHolds(rule, lines)) othersHold = false;
        if (othersHold) {
            // A cell repaired already is not changed again, and no check is
            // made to hold over more changed cells than one repair may make.
            std::vector<CellAt> cells;
            for (CellAt cell : CoveredCells(*composite, lines))
                if (std::none_of(repairs.begin(), repairs.end(),
                                 [&](const Repair& r) { return r.line == cell.line && r.column == cell.column; }))
                    cells.push_back(cell);
            const ZoneLines before = Lines(reading);
            auto withinBound = [&](const ZoneLines& trial) {
                return std::all_of(layout.checks.begin(), layout.checks.end(), [&](const CheckRule& rule) {
                    if (&rule == composite) return true;
                    std::size_t changed = 0;
                    for (CellAt cell : CoveredCells(rule, trial))
                        changed += Char(trial, cell) != Char(before, cell) ||
                                   std::any_of(repairs.begin(), repairs.end(), [&](const Repair& r) {
                                       return r.line == cell.line && r.column == cell.column;
                                   });
                    return changed <= kMaxChangesPerCheck;
                });
            };
            const auto found = Search(
                layout, reading, lines, LeastConfident(reading, cells, kCellsForComposite),
                [&](const ZoneLines& trial) {
                    return AllChecksHold(layout, trial) && sane(trial) && withinBound(trial);
                },
                1);
            if (!found.empty()) commit(*composite, found.front());
        }
    }
    return repairs;
}

void ConfirmByChecks(const Layout& layout, LaidOutCells& reading, float threshold) {
    ZoneLines lines = Lines(reading);
    if (!AllChecksHold(layout, lines)) return;
    std::vector<CellAt> unsure;
    for (const auto& rule : layout.checks)
        for (CellAt cell : CoveredCells(rule, lines))
            if (Cell(reading, cell).confidence < threshold &&
                std::find(unsure.begin(), unsure.end(), cell) == unsure.end())
                unsure.push_back(cell);
    if (unsure.empty() || unsure.size() > kMaxUnsureCells) return;

    // Each cell's weights: its probabilities as read. Not under the digit
    // prior: letters and digits of one value modulo 10 (0 A K U, 2 C M W,
    // 8 I S, ...) pass the same checks, so between such a pair the prior
    // alone would decide, and a near tie of the reader's would come out sure.
    // The prior only chooses the character (ApplyLayout); the checks settle
    // what they can tell apart, a 0 against an O.
    std::vector<std::array<double, kZoneAlphabetSize>> weights;
    for (CellAt at : unsure) {
        const CellReading& cell = Cell(reading, at);
        std::array<double, kZoneAlphabetSize> w{};
        double total = 0;
        for (std::size_t i = 0; i < kZoneAlphabetSize; ++i) {
            w[i] = static_cast<double>(cell.p[i]);
            total += w[i];
        }
        if (total > 0)
            for (double& x : w) x /= total;
        weights.push_back(w);
    }

    // The characters worth enumerating for each cell, and the weight left out.
    std::vector<std::vector<std::size_t>> options;
    double leftOut = 0;
    double readings = 1;
    for (std::size_t k = 0; k < unsure.size(); ++k) {
        const CellReading& cell = Cell(reading, unsure[k]);
        std::vector<std::size_t> chars;
        double kept = 0;
        for (std::size_t i = 0; i < kZoneAlphabetSize; ++i)
            if (weights[k][i] >= static_cast<double>(kNegligible) || kZoneAlphabet[i] == cell.chosen) {
                chars.push_back(i);
                kept += weights[k][i];
            }
        leftOut += std::max(0.0, 1.0 - kept);
        readings *= static_cast<double>(chars.size());
        options.push_back(std::move(chars));
    }
    if (readings > kMaxReadings) return;

    // Every reading of the unsure cells, weighed by its probability; the
    // weight of those under which every check holds.
    double consistent = 0;
    double chosen = 1;
    for (std::size_t k = 0; k < unsure.size(); ++k) chosen *= weights[k][Index(Cell(reading, unsure[k]).chosen)];
    auto walk = [&](auto&& self, std::size_t k, double weight) -> void {
        if (k == unsure.size()) {
            if (AllChecksHold(layout, lines)) consistent += weight;
            return;
        }
        char& slot = Char(lines, unsure[k]);
        const char keep = slot;
        for (std::size_t i : options[k]) {
            slot = kZoneAlphabet[i];
            self(self, k + 1, weight * weights[k][i]);
        }
        slot = keep;
    };
    walk(walk, 0, 1.0);
    if (consistent <= 0) return;
    const auto posterior = static_cast<float>(chosen / (consistent + leftOut));

    // The layout's doubt (a reading it rules out) is kept: only the share
    // among the characters it allows is sharpened.
    for (CellAt at : unsure) {
        CellReading& cell = Cell(reading, at);
        const float p = cell.p[Index(cell.chosen)];
        const float layoutShare = std::min(1.0f, cell.confidence / std::max(p, 1e-6f));
        cell.confidence = std::max(cell.confidence, posterior * layoutShare);
    }
}

void SettleNamePadding(const Layout& layout, LaidOutCells& reading) {
    for (const FieldSpan& field : layout.fields) {
        if (!IsNameField(field)) continue;
        const auto line = static_cast<std::size_t>(field.span.line);
        const auto begin = static_cast<std::size_t>(field.span.begin);
        const auto end = begin + static_cast<std::size_t>(field.span.length);
        // The field's tail of fillers, when it is long enough to be padding.
        std::size_t tail = end;
        while (tail > begin && reading[line][tail - 1].chosen == '<') --tail;
        if (end - tail < kPaddingRun) continue;
        // A field of fillers alone holds no name to pad. After the last
        // letter one or two fillers may still lead to another name part
        // (SMITH<<JOHN, ANNA<MARIA), and the cell after them may be its first
        // letter: only the fillers past those could hold nothing but padding.
        if (tail == begin) continue;
        for (std::size_t column = tail + kFillersBeforeAPart + 1; column < end; ++column) {
            CellReading& cell = reading[line][column];
            const float p = cell.p[Index('<')];
            const float layoutShare = std::min(1.0f, cell.confidence / std::max(p, 1e-6f));
            cell.confidence = std::max(cell.confidence, layoutShare);
        }
    }
}

std::vector<Rival> RivalReadings(const Layout& layout, const LaidOutCells& reading, const Date& today) {
    const ZoneLines lines = Lines(reading);
    if (!AllChecksHold(layout, lines)) return {};
    ZoneLines trial = lines;
    auto passes = [&](const std::vector<Change>& changes) {
        ApplyTo(trial, changes);
        const bool holds = AllChecksHold(layout, trial) && DatesHold(layout, lines, trial, today);
        for (const auto& change : changes) Char(trial, change.cell) = Char(lines, change.cell);
        return holds;
    };

    // The live runner-ups of the cells the checks read, strongest first. One
    // the checks would pass on its own is the confidence threshold's matter,
    // but for a digit beside a letter or a filler (below).
    std::vector<std::pair<float, Change>> options;
    // Those live only under the digit prior (see RivalOdds): on their own
    // they make a rival only as the same misread repeated.
    std::vector<Change> alike;
    std::vector<Rival> rivals;
    std::vector<CellAt> covered;
    for (const auto& rule : layout.checks)
        for (CellAt cell : CoveredCells(rule, lines))
            if (std::find(covered.begin(), covered.end(), cell) == covered.end()) covered.push_back(cell);
    for (CellAt at : covered) {
        const CellReading& cell = Cell(reading, at);
        // Names are judged by their cells' confidence, as where no check
        // covers them at all: a check over a name guards it further, it does
        // not make it less sure than an unchecked one.
        const FieldSpan* field = layout.FieldAt(at.line, at.column);
        if (cell.asRead || (field != nullptr && IsNameField(*field))) continue;
        for (std::size_t i = 0; i < kZoneAlphabetSize; ++i) {
            const char to = kZoneAlphabet[i];
            if (to == cell.chosen || cell.p[i] <= 0) continue;
            const float odds = LiveOdds(layout, at, cell, to);
            const float doubt = 1.0f - cell.p[Index(cell.chosen)];
            if (odds >= kRivalOdds && cell.p[i] >= kDistinctShare * doubt && !passes({{at, to}})) {
                options.push_back({odds, {at, to}});
                if (RivalOdds(layout, at, cell, to) < kRivalOdds) alike.push_back({at, to});
            }
        }
        // A digit the checks weigh as the letter or filler read (6 as G, 8
        // as S, 0 as <): the checks cannot see the swap, so the cell is held
        // to the test of a cell no check reads.
        for (char to = '0'; to <= '9'; ++to)
            if (UncheckedRival(layout, at, cell, to) && passes({{at, to}}))
                rivals.push_back({{{at.line, at.column, cell.chosen, to}}, Rival::Kind::Unchecked});
    }
    std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    // A letter or a filler read where a digit is live, in a cell no check
    // reads: nothing rules the digit out.
    for (int line = 0; line < layout.lines; ++line)
        for (int column = 0; column < layout.columns; ++column) {
            const CellAt at{line, column};
            if (std::find(covered.begin(), covered.end(), at) != covered.end()) continue;
            const CellReading& cell = Cell(reading, at);
            for (char to = '0'; to <= '9'; ++to)
                if (UncheckedRival(layout, at, cell, to))
                    rivals.push_back({{{line, column, cell.chosen, to}}, Rival::Kind::Unchecked});
        }
    auto toRival = [&](std::vector<Change> changes) {
        std::sort(changes.begin(), changes.end(), [](const Change& x, const Change& y) {
            return std::pair(x.cell.line, x.cell.column) < std::pair(y.cell.line, y.cell.column);
        });
        Rival rival;
        for (const auto& change : changes)
            rival.changes.push_back(
                {change.cell.line, change.cell.column, Cell(reading, change.cell).chosen, change.to});
        return rival;
    };
    if (options.size() > kMaxLiveOptions) {
        // Each cell once, with its strongest runner-up (options go strongest first).
        std::vector<Change> all;
        for (const auto& option : options)
            if (std::none_of(all.begin(), all.end(), [&](const Change& c) { return c.cell == option.second.cell; }))
                all.push_back(option.second);
        Rival rival = toRival(std::move(all));
        rival.kind = Rival::Kind::TooMany;
        rivals.push_back(std::move(rival));
        return rivals;
    }
    auto onlyAlike = [&](const Change& change) {
        return std::any_of(alike.begin(), alike.end(),
                           [&](const Change& a) { return a.cell == change.cell && a.to == change.to; });
    };
    auto consider = [&](std::vector<Change> changes) {
        for (std::size_t i = 0; i < changes.size(); ++i)
            for (std::size_t j = i + 1; j < changes.size(); ++j)
                if (changes[i].cell == changes[j].cell) return;
        // Runner-ups the digit prior alone makes live form a rival by
        // themselves only as the same misread repeated (a 7 taken for a Z
        // wherever it stands): two different ones, each at odds the reader's
        // misreads do not have, are not what the reader does. Beside a
        // misread the reader's own scores make likely, such a runner-up
        // counts as any other.
        const auto same = [&](const Change& a, const Change& b) {
            return Cell(reading, a.cell).chosen == Cell(reading, b.cell).chosen && a.to == b.to;
        };
        if (std::all_of(changes.begin(), changes.end(), onlyAlike) &&
            std::any_of(changes.begin(), changes.end(), [&](const Change& c) { return !same(c, changes.front()); }))
            return;
        if (passes(changes)) rivals.push_back(toRival(std::move(changes)));
    };
    for (std::size_t a = 0; a < options.size(); ++a)
        for (std::size_t b = a + 1; b < options.size(); ++b) {
            consider({options[a].second, options[b].second});
            for (std::size_t c = b + 1; c < options.size(); ++c)
                consider({options[a].second, options[b].second, options[c].second});
        }
    return rivals;
}

std::vector<CodeChoice> ChooseStateCodes(const Layout& layout, LaidOutCells& reading) {
    std::vector<CodeChoice> choices;
    for (const auto& field : layout.fields) {
        if (field.type != FieldType::StateCode) continue;
        const auto line = static_cast<std::size_t>(field.span.line);
        const auto begin = static_cast<std::size_t>(field.span.begin);
        const auto length = static_cast<std::size_t>(field.span.length);
        // The weight of the best reading cell by cell, against that of each code.
        double unconstrained = 1;
        std::string read;
        for (std::size_t i = 0; i < length; ++i) {
            const CellReading& cell = reading[line][begin + i];
            unconstrained *= static_cast<double>(cell.p[Index(cell.chosen)]);
            read.push_back(cell.chosen);
        }
        double total = 0;
        double best = 0;
        std::string_view bestCode;
        for (std::string_view code : StateCodes()) {
            if (code.size() != length) continue;
            double weight = 1;
            for (std::size_t i = 0; i < length && weight > 0; ++i)
                weight *= static_cast<double>(reading[line][begin + i].p[Index(code[i])]);
            total += weight;
            if (weight > best) {
                best = weight;
                bestCode = code;
            }
        }
        const double listShare = unconstrained > 0 ? total / unconstrained : 0;
        // A code off the list the reader read with confidence is what is
        // printed: it is kept, never swapped for a listed one.
        bool confidentlyRead = !IsStateCode(read);
        for (std::size_t i = 0; i < length; ++i)
            confidentlyRead = confidentlyRead && reading[line][begin + i].confidence >= kReadAsPrinted;
        if (confidentlyRead) continue;
        if (bestCode.empty() || listShare < kCodeListPlausible) {
            for (std::size_t i = 0; i < length; ++i) reading[line][begin + i].confidence = 0;
            continue;
        }
        const auto confidence =
            static_cast<float>(best / total * std::min(1.0, listShare / static_cast<double>(kLayoutMassFloor)));
        for (std::size_t i = 0; i < length; ++i) {
            CellReading& cell = reading[line][begin + i];
            cell.chosen = bestCode[i];
            const float layoutShare = std::min(1.0f, cell.confidence / std::max(cell.p[Index(read[i])], 1e-6f));
            cell.confidence = confidence * layoutShare;
        }
        if (read != bestCode) choices.push_back({&field, read, std::string(bestCode)});
    }
    return choices;
}

}  // namespace tescaro::mrz
