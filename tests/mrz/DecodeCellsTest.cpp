#include "sdk/mrz/Decoder.h"

#include "ZoneSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tescaro::mrz {
namespace {

using testing::CellsOf;
using testing::kFrenchCard;
using testing::kMrvASpecimen;
using testing::kMrvBSpecimen;
using testing::kRussianCitizen;
using testing::kTd1Specimen;
using testing::kTd2Specimen;
using testing::kTd3Specimen;
using testing::kToday;
using testing::SetCell;

DecodeOptions Options() {
    DecodeOptions options;
    options.today = kToday;
    return options;
}

int Count(const Decoded& decoded, std::string_view code) {
    return static_cast<int>(std::count_if(decoded.warnings.begin(), decoded.warnings.end(),
                                          [&](const Warning& w) { return w.code == code; }));
}

std::string Dump(const Decoded& decoded) {
    std::string out = std::string(StatusName(decoded.status)) + ": " + decoded.message + "\n";
    for (const auto& line : decoded.linesRepaired) out += "  " + line + "\n";
    for (const auto& w : decoded.warnings) out += "  " + w.code + ": " + w.message + "\n";
    return out;
}

std::string Value(const Decoded& decoded, std::string_view key) {
    const Field* field = decoded.Find(key);
    return field ? field->value : "<missing>";
}

TEST(DecodeCells, ConfidentReadingsSucceed) {
    for (const auto* zone : {&kTd3Specimen, &kRussianCitizen}) {
        const Decoded decoded = DecodeCells(CellsOf(*zone), Options());
        EXPECT_EQ(decoded.status, Status::Success) << Dump(decoded);
        EXPECT_EQ(decoded.linesRepaired, *zone);
        EXPECT_EQ(decoded.linesRead, *zone);
        EXPECT_TRUE(decoded.warnings.empty()) << Dump(decoded);
    }
    EXPECT_EQ(DecodeCells(CellsOf(kRussianCitizen), Options()).kind, DocumentKind::RussianInternalPassport);
    EXPECT_EQ(DecodeCells(CellsOf(kTd3Specimen), Options()).kind, DocumentKind::Td3Passport);
}

struct Doubt {
    const char* what;
    const std::vector<std::string>* zone;
    std::size_t line, column;
    std::vector<std::pair<char, float>> scores;
};

// K, <, 0, A and U weigh the same modulo 10: no check digit sees such a swap,
// and line 1 has no check at all. An unsure cell must keep the result from
// "Success" even though every check holds.
TEST(DecodeCells, UnsureCellsAreNeverSuccess) {
    const Doubt cases[] = {
        {"filler read as K in the optional data", &kTd3Specimen, 1, 40, {{'K', 0.55f}, {'<', 0.40f}}},
        {"filler in the name read as K", &kTd3Specimen, 0, 30, {{'K', 0.6f}, {'<', 0.35f}}},
        {"letter of the name unsure", &kTd3Specimen, 0, 7, {{'I', 0.5f}, {'L', 0.45f}}},
        {"filler of the internal passport name read as K", &kRussianCitizen, 0, 40, {{'K', 0.52f}, {'<', 0.45f}}},
        {"K read as filler", &kTd3Specimen, 0, 9, {{'<', 0.5f}, {'K', 0.45f}}},
        {"filler read as U in the optional data", &kTd3Specimen, 1, 38, {{'U', 0.5f}, {'<', 0.45f}}},
    };
    for (const auto& c : cases) {
        auto cells = CellsOf(*c.zone);
        SetCell(cells, c.line, c.column, c.scores);
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.status, Status::Partial) << c.what << "\n" << Dump(decoded);
        EXPECT_GE(Count(decoded, "LowConfidence"), 1) << c.what << "\n" << Dump(decoded);
    }
}

// Cells read where the reader saw no print of the line (a glare hid it) keep
// their fields in doubt however well they score, even when they hold their
// field's check digit: the checks would vouch for whatever was guessed there.
TEST(DecodeCells, CellsNotSeenAreNeverSure) {
    struct Hidden {
        const char* what;
        std::size_t line, from, to;  // cells [from, to) of the line not seen
        std::string_view field;
    };
    const Hidden cases[] = {
        {"the birth date's last digit and its check digit", 1, 18, 20, "birth_date"},
        {"the end of the name line", 0, 30, 44, "given_names"},
    };
    for (const auto& c : cases) {
        auto cells = CellsOf(kTd3Specimen);
        for (std::size_t k = c.from; k < c.to; ++k) cells[c.line][k].seen = false;
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.status, Status::Partial) << c.what << "\n" << Dump(decoded);
        EXPECT_GE(Count(decoded, "LowConfidence"), 1) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(decoded.linesRepaired, kTd3Specimen) << c.what;
        ASSERT_NE(decoded.Find(c.field), nullptr) << c.what;
        EXPECT_TRUE(decoded.Find(c.field)->doubtful) << c.what;
    }
}

struct Settled {
    const char* what;
    std::vector<std::tuple<std::size_t, char, float, char, float>> cells;  // line-2 column, best, p, runner-up, p
    Status status;
};

// A check that holds settles an unsure cell whose runner-up would break it,
// but not a runner-up it cannot tell apart, nor two unsure cells at once.
// Where a number or the optional data may hold letters and digits, digits are
// the likelier: a letter read unsurely against a digit gives way to it. But a
// letter the check cannot tell from the digit read leaves the cell in doubt:
// the prior chooses, it does not make sure.
TEST(DecodeCells, ChecksSettleTheSwapsTheyCanSee) {
    const Settled cases[] = {
        {"0 or O in the document number", {{5, '0', 0.6f, 'O', 0.38f}}, Status::Success},
        {"8 or B in the optional data", {{31, '8', 0.55f, 'B', 0.43f}}, Status::Success},
        {"L or V weigh the same", {{0, 'L', 0.6f, 'V', 0.38f}}, Status::Partial},
        {"0 or U weigh the same: the digit is the likelier, not sure", {{5, '0', 0.6f, 'U', 0.38f}}, Status::Partial},
        {"2 or W weigh the same, a near tie", {{6, '2', 0.50f, 'W', 0.45f}}, Status::Partial},
        {"8 or S weigh the same, a near tie", {{1, '8', 0.50f, 'S', 0.45f}}, Status::Partial},
        {"a letter read unsurely where the digit is likelier", {{3, 'B', 0.55f, '8', 0.40f}}, Status::Success},
        {"the same, but a letter the check cannot tell from the digit", {{3, 'S', 0.55f, '8', 0.40f}}, Status::Partial},
        {"two unsure cells under one check, each runner-up breaking it",
         {{5, '0', 0.6f, 'O', 0.38f}, {6, '2', 0.6f, 'Z', 0.38f}},
         Status::Success},
        {"two unsure cells, one runner-up the check cannot see",
         {{5, '0', 0.6f, 'O', 0.38f}, {7, 'C', 0.6f, 'M', 0.38f}},
         Status::Partial},
        {"one unsure cell under each of two checks",
         {{5, '0', 0.6f, 'O', 0.38f}, {31, '8', 0.55f, 'B', 0.43f}},
         Status::Success},
    };
    for (const auto& c : cases) {
        auto cells = CellsOf(kTd3Specimen);
        for (const auto& [column, best, p, other, q] : c.cells) SetCell(cells, 1, column, {{best, p}, {other, q}});
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.status, c.status) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(decoded.linesRepaired, kTd3Specimen) << c.what;
    }
}

// A card whose document number 4493747 holds 7s at positions of weight 3
// and 7: the same slip at both (7 read as Z) leaves every check holding.
const std::vector<std::string> kCardWithSevens = {
    "I<D<<4493747<<476343731092489<",
    "9303014M2810216D<<<<<<<<<<<<<6",
    "ANDERSEN<<AROHA<<<<<<<<<<<<<<<",
};

// The card with other characters in its number, the check digits rewritten.
std::vector<std::string> CardWithNumber(std::string_view number) {
    auto zone = kCardWithSevens;
    zone[0].replace(5, number.size(), number);
    zone[0][14] = CheckDigitChar(zone[0].substr(5, 9));
    zone[1][29] =
        CheckDigitChar(zone[0].substr(5, 25) + zone[1].substr(0, 7) + zone[1].substr(8, 7) + zone[1].substr(18, 11));
    return zone;
}

// A visa whose optional data, which no check reads, holds `text`.
std::vector<std::string> VisaWithOptionalData(std::string_view text) {
    auto zone = kMrvBSpecimen;
    zone[1].replace(28, text.size(), text);
    return zone;
}

struct Rivalry {
    const char* what;
    std::vector<std::string> zone;
    // line, column, best, p, other, p
    std::vector<std::tuple<std::size_t, std::size_t, char, float, char, float>> cells;
    const char* doubtfulKey;  // null: Success
};

// The checks confirm a reading only against the readings they would fail.
// Two likely misreads that keep every check holding leave the field in doubt,
// however sure the reader was of each cell.
TEST(DecodeCells, ChecksDoNotVouchForTwoLikelyMisreads) {
    const Rivalry cases[] = {
        {"two 7s read as Z: every check holds either way",
         kCardWithSevens,
         {{0, 9, 'Z', 0.9886f, '7', 0.0061f}, {0, 11, 'Z', 0.9821f, '7', 0.0121f}},
         "document_number"},
        {"Zs the reader is sure of",
         CardWithNumber("4493Z4Z"),
         {{0, 9, 'Z', 0.9990f, '7', 0.0004f}, {0, 11, 'Z', 0.9985f, '7', 0.0006f}},
         nullptr},
        {"an S and a B, a 5 and an 8 beside them at odds no misread has: two different slips",
         CardWithNumber("4493S4B"),
         {{0, 9, 'S', 0.986f, '5', 0.010f}, {0, 11, 'B', 0.984f, '8', 0.009f}},
         nullptr},
        {"an S and a B, a 5 and an 8 beside them at a misread's odds",
         CardWithNumber("4493S4B"),
         {{0, 9, 'S', 0.93f, '5', 0.06f}, {0, 11, 'B', 0.93f, '8', 0.06f}},
         "document_number"},
        {"a B with an 8 beside it at odds no misread has, and an 8 with a likely 5: 4493845 holds too",
         CardWithNumber("4493B48"),
         {{0, 9, 'B', 0.986f, '8', 0.009f}, {0, 11, '8', 0.65f, '5', 0.30f}},
         "document_number"},
        {"the same with the 5 at a misread's odds",
         CardWithNumber("4493B48"),
         {{0, 9, 'B', 0.986f, '8', 0.009f}, {0, 11, '8', 0.93f, '5', 0.06f}},
         "document_number"},
        {"0s with an O beside them: the number mostly holds digits",
         CardWithNumber("4493040"),
         {{0, 9, '0', 0.97f, 'O', 0.02f}, {0, 11, '0', 0.97f, 'O', 0.02f}},
         nullptr},
        {"two unsure birth date digits, 3 or 8: no check sees both swapped",
         kCardWithSevens,
         {{1, 1, '3', 0.8f, '8', 0.19f}, {1, 3, '3', 0.8f, '8', 0.19f}},
         "birth_date"},
        {"one unsure digit, 3 or 8: the checks settle it", kCardWithSevens, {{1, 1, '3', 0.8f, '8', 0.19f}}, nullptr},
        {"7 read as Z where no check reads",
         VisaWithOptionalData("77994736"),
         {{1, 33, 'Z', 0.9829f, '7', 0.0108f}},
         "optional_data"},
        {"an O where no check reads, a 0 beside it: one outline, told apart by width alone",
         VisaWithOptionalData("77994O36"),
         {{1, 33, 'O', 0.992f, '0', 0.004f}},
         "optional_data"},
        {"a B where no check reads, an 8 beside it at odds no misread has",
         VisaWithOptionalData("77994B36"),
         {{1, 33, 'B', 0.992f, '8', 0.004f}},
         nullptr},
        {"a Z the reader is sure of where no check reads",
         VisaWithOptionalData("77994Z36"),
         {{1, 33, 'Z', 0.9995f, '7', 0.0003f}},
         nullptr},
        {"7 read as filler where no check reads",
         VisaWithOptionalData("77994736"),
         {{1, 33, '<', 0.9850f, '7', 0.0120f}},
         "optional_data"},
        {"a filler the reader is sure of where no check reads",
         VisaWithOptionalData("77994<36"),
         {{1, 33, '<', 0.9995f, '7', 0.0003f}},
         nullptr},
        // A digit the checks weigh as the letter read cannot be ruled out by
        // them: the cell is held as if no check read it.
        {"a G with a 6 beside it, which the checks weigh alike",
         CardWithNumber("4493G47"),
         {{0, 9, 'G', 0.97f, '6', 0.02f}},
         "document_number"},
        {"the same where no check reads",
         VisaWithOptionalData("77994G36"),
         {{1, 33, 'G', 0.97f, '6', 0.02f}},
         "optional_data"},
        {"an S with an 8, weighed alike",
         CardWithNumber("4493S47"),
         {{0, 9, 'S', 0.97f, '8', 0.02f}},
         "document_number"},
        {"the same where no check reads",
         VisaWithOptionalData("77994S36"),
         {{1, 33, 'S', 0.97f, '8', 0.02f}},
         "optional_data"},
        {"an L with a 1, weighed alike",
         CardWithNumber("4493L47"),
         {{0, 9, 'L', 0.96f, '1', 0.03f}},
         "document_number"},
        {"a filler with a 0, weighed alike",
         CardWithNumber("4493<47"),
         {{0, 9, '<', 0.97f, '0', 0.02f}},
         "document_number"},
        {"a G with a 6 at odds no misread has, weighed alike",
         CardWithNumber("4493G47"),
         {{0, 9, 'G', 0.985f, '6', 0.008f}},
         nullptr},
        {"the same where no check reads",
         VisaWithOptionalData("77994G36"),
         {{1, 33, 'G', 0.985f, '6', 0.008f}},
         nullptr},
        {"a 6 with a G beside it: the number mostly holds digits",
         CardWithNumber("4493647"),
         {{0, 9, '6', 0.90f, 'G', 0.09f}},
         nullptr},
    };
    for (const auto& c : cases) {
        auto cells = CellsOf(c.zone);
        for (const auto& [line, column, best, p, other, q] : c.cells)
            SetCell(cells, line, column, {{best, p}, {other, q}});
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.linesRepaired, decoded.linesRead) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(Count(decoded, "CharacterRepaired"), 0) << c.what << "\n" << Dump(decoded);
        if (c.doubtfulKey == nullptr) {
            EXPECT_EQ(decoded.status, Status::Success) << c.what << "\n" << Dump(decoded);
            continue;
        }
        EXPECT_EQ(decoded.status, Status::Partial) << c.what << "\n" << Dump(decoded);
        EXPECT_GE(Count(decoded, "LowConfidence"), 1) << c.what << "\n" << Dump(decoded);
        // The warning says why: the checks agree either way, or no check reads the cell.
        const std::string why = c.cells.size() == 1 ? "мог быть прочитан и иначе" : "сходятся и при другом прочтении";
        EXPECT_TRUE(std::any_of(decoded.warnings.begin(), decoded.warnings.end(),
                                [&](const Warning& w) { return w.message.find(why) != std::string::npos; }))
            << c.what << "\n"
            << Dump(decoded);
        for (const auto& field : decoded.fields)
            EXPECT_EQ(field.doubtful, field.key == c.doubtfulKey) << c.what << ": " << field.key << "\n"
                                                                  << Dump(decoded);
    }
}

TEST(DecodeCells, ConfidenceThresholdIsAnOption) {
    auto cells = CellsOf(kTd3Specimen, 0.8f);
    DecodeOptions options = Options();
    options.confidenceThreshold = 0.75f;
    EXPECT_EQ(DecodeCells(cells, options).status, Status::Success);
    options.confidenceThreshold = 0.85f;
    EXPECT_EQ(DecodeCells(cells, options).status, Status::Partial);
}

struct Misread {
    const char* what;
    const std::vector<std::string>* zone;
    std::vector<std::tuple<std::size_t, char, float, char, float>> cells;  // line-2 column, best, p, right, p
    const char* key;
    const char* value;
};

// A failed check is repaired from the runner-up characters of the least
// confident cells; each repair is a warning and the result stays partial.
TEST(DecodeCells, RepairsByCheckDigits) {
    const Misread cases[] = {
        {"digit for a letter in the document number",
         &kTd3Specimen,
         {{7, '0', 0.55f, 'C', 0.40f}},
         "document_number",
         "L898902C3"},
        {"digit of the birth date", &kTd3Specimen, {{16, '3', 0.5f, '8', 0.45f}}, "birth_date", "12.08.1974"},
        {"the check digit itself", &kTd3Specimen, {{19, '8', 0.5f, '2', 0.45f}}, "birth_date", "12.08.1974"},
        {"composite digit", &kTd3Specimen, {{43, '6', 0.5f, '0', 0.45f}}, "document_number", "L898902C3"},
        {"two cells of one field",
         &kRussianCitizen,
         {{1, '6', 0.5f, '5', 0.45f}, {6, '3', 0.5f, '4', 0.45f}},
         "series_number",
         "45 09 123456"},
        {"fields of two checks",
         &kRussianCitizen,
         {{14, '6', 0.5f, '5', 0.45f}, {37, '8', 0.5f, '0', 0.45f}},
         "department_code",
         "770-001"},
    };
    for (const auto& c : cases) {
        auto cells = CellsOf(*c.zone);
        for (const auto& [column, best, p, right, q] : c.cells) SetCell(cells, 1, column, {{best, p}, {right, q}});
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.linesRepaired, *c.zone) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(Value(decoded, c.key), c.value) << c.what;
        EXPECT_EQ(Count(decoded, "CharacterRepaired"), static_cast<int>(c.cells.size())) << c.what << "\n"
                                                                                         << Dump(decoded);
        EXPECT_EQ(decoded.status, Status::Partial) << c.what;
        EXPECT_TRUE(std::all_of(decoded.checks.begin(), decoded.checks.end(), [](const Check& k) { return k.valid; }))
            << c.what << "\n"
            << Dump(decoded);
    }
}

struct WrongOnPaper {
    const char* what;
    std::size_t column;  // line-2 cell of the document number
    char read;
    float p;
    char other;  // would make the check digit printed hold
    float q;
    bool repaired;
};

// A check digit printed wrong: the runner-up of a cell the reader was sure of
// would make it hold, but that is no evidence of a misread. The cells stay as
// read and the field in doubt; only a cell the reader itself doubted is
// changed.
TEST(DecodeCells, RepairNeedsADoubtedCell) {
    const WrongOnPaper cases[] = {
        {"a sure 9 whose S would make the check hold", 4, '9', 0.996f, 'S', 0.003f, false},
        {"a sure 0 whose O would", 5, '0', 0.994f, 'O', 0.004f, false},
        {"a sure 2 whose 7 would", 6, '2', 0.995f, '7', 0.004f, false},
        {"an unsure 9 with an S close to it", 4, '9', 0.6f, 'S', 0.38f, true},
    };
    for (const auto& c : cases) {
        auto paper = kTd3Specimen;
        std::string number = paper[1].substr(0, 9);
        number[c.column] = c.other;
        paper[1][9] = CheckDigitChar(number);
        testing::FixComposite(paper[1]);
        ASSERT_NE(paper[1][9], kTd3Specimen[1][9]) << c.what;
        ASSERT_EQ(paper[1][c.column], c.read) << c.what;

        auto cells = CellsOf(paper, 0.995f);
        SetCell(cells, 1, c.column, {{c.read, c.p}, {c.other, c.q}});
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.status, Status::Partial) << c.what << "\n" << Dump(decoded);
        EXPECT_TRUE(decoded.Find("document_number")->doubtful) << c.what << "\n" << Dump(decoded);
        if (c.repaired) {
            EXPECT_EQ(decoded.linesRepaired[1].substr(0, 10), number + paper[1][9]) << c.what << "\n" << Dump(decoded);
            EXPECT_EQ(Count(decoded, "CharacterRepaired"), 1) << c.what << "\n" << Dump(decoded);
            continue;
        }
        EXPECT_EQ(decoded.linesRepaired, paper) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(Value(decoded, "document_number"), "L898902C3") << c.what;
        EXPECT_EQ(Count(decoded, "CharacterRepaired"), 0) << c.what << "\n" << Dump(decoded);
        EXPECT_FALSE(*decoded.Find("document_number")->checkValid) << c.what;
    }
}

// The repair warning names the character the reader saw, as the lines read
// show it, not the digit the cell's rules made of it.
TEST(DecodeCells, RepairWarningNamesWhatWasRead) {
    auto cells = CellsOf(kTd3Specimen);
    SetCell(cells, 1, 16, {{'B', 0.5f}, {'3', 0.3f}, {'8', 0.19f}});  // a digit of the birth date
    const Decoded decoded = DecodeCells(cells, Options());
    ASSERT_EQ(decoded.linesRepaired, kTd3Specimen) << Dump(decoded);
    EXPECT_EQ(decoded.linesRead[1][16], 'B');
    ASSERT_EQ(Count(decoded, "CharacterRepaired"), 1) << Dump(decoded);
    const auto repaired = std::find_if(decoded.warnings.begin(), decoded.warnings.end(),
                                       [](const Warning& w) { return w.code == "CharacterRepaired"; });
    EXPECT_NE(repaired->message.find("«B» → «8»"), std::string::npos) << repaired->message;
}

TEST(DecodeCells, NoRepairWithoutARunnerUp) {
    auto cells = CellsOf(kTd3Specimen, 0.999f);
    SetCell(cells, 1, 16, {{'3', 0.999f}});  // confidently wrong: nothing to try
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(decoded.status, Status::Partial);
    EXPECT_EQ(Count(decoded, "CharacterRepaired"), 0) << Dump(decoded);
    EXPECT_EQ(Count(decoded, "CheckDigitMismatch"), 2) << Dump(decoded);  // birth date and composite
}

TEST(DecodeCells, LayoutPriors) {
    // A digit cell read as 'O' is a '0', a name cell read as '0' an 'O'.
    auto cells = CellsOf(kRussianCitizen);
    SetCell(cells, 1, 2, {{'O', 0.7f}, {'0', 0.28f}});
    auto td3 = CellsOf(kTd3Specimen);
    SetCell(td3, 0, 15, {{'0', 0.7f}, {'A', 0.28f}});
    EXPECT_EQ(DecodeCells(cells, Options()).linesRepaired, kRussianCitizen);
    EXPECT_EQ(DecodeCells(td3, Options()).linesRepaired, kTd3Specimen);
    EXPECT_EQ(DecodeCells(cells, Options()).status, Status::Success);

    // The internal passport's names hold digits: they are never "fixed".
    auto names = CellsOf(kRussianCitizen);
    SetCell(names, 0, 28, {{'3', 0.9f}, {'E', 0.08f}});
    const Decoded decoded = DecodeCells(names, Options());
    EXPECT_EQ(Value(decoded, "patronymic"), "ПЕТРОВИЧ");
    EXPECT_EQ(decoded.status, Status::Success) << Dump(decoded);

    // A character read with confidence where the layout rules it out is read
    // as printed, never swapped for the layout's choice, and not trusted.
    auto ruledOut = CellsOf(kRussianCitizen);
    SetCell(ruledOut, 1, 22, {{'7', 0.995f}, {'<', 0.004f}});
    const Decoded doubtful = DecodeCells(ruledOut, Options());
    EXPECT_EQ(doubtful.linesRepaired[1][22], '7');
    EXPECT_EQ(Count(doubtful, "UnexpectedCharacter"), 1) << Dump(doubtful);
    EXPECT_EQ(Count(doubtful, "CharacterRepaired"), 0) << Dump(doubtful);
    EXPECT_EQ(doubtful.status, Status::Partial) << Dump(doubtful);
}

TEST(DecodeCells, ChoosesTheKindFromTheScores) {
    // "N" read unsure still is an internal passport: the empty expiry says so too.
    auto cells = CellsOf(kRussianCitizen);
    SetCell(cells, 0, 1, {{'H', 0.5f}, {'N', 0.45f}});
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(decoded.kind, DocumentKind::RussianInternalPassport);
    EXPECT_EQ(Value(decoded, "surname"), "ИВАНОВ");

    DecodeOptions onlyTd3 = Options();
    onlyTd3.accepted.Remove(DocumentKind::RussianInternalPassport);
    EXPECT_EQ(DecodeCells(CellsOf(kRussianCitizen), onlyTd3).status, Status::Failed);
}

TEST(DecodeCells, BadShapesAndScoresFailCleanly) {
    auto shortLine = CellsOf(kTd3Specimen);
    shortLine[1].pop_back();
    for (const auto& cells : {ZoneCells{}, ZoneCells{{}, {}}, shortLine}) {
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.status, Status::Failed);
        EXPECT_FALSE(decoded.message.empty());
        EXPECT_TRUE(decoded.fields.empty());
    }

    // Garbage scores (NaN, negative, all zero) give a partial result, not a crash.
    auto garbage = CellsOf(kTd3Specimen);
    garbage[1][5].score.fill(std::numeric_limits<float>::quiet_NaN());
    garbage[1][6].score.fill(-1.0f);
    garbage[0][20].score.fill(0.0f);
    const Decoded decoded = DecodeCells(garbage, Options());
    EXPECT_EQ(decoded.status, Status::Partial) << Dump(decoded);
    EXPECT_EQ(decoded.linesRepaired.size(), 2u);
}

TEST(DecodeCells, EveryFormatByItsShape) {
    const std::pair<const std::vector<std::string>*, DocumentKind> cases[] = {
        {&kTd1Specimen, DocumentKind::Td1Card},     {&kTd2Specimen, DocumentKind::Td2Card},
        {&kTd3Specimen, DocumentKind::Td3Passport}, {&kMrvASpecimen, DocumentKind::MrvAVisa},
        {&kMrvBSpecimen, DocumentKind::MrvBVisa},   {&kFrenchCard, DocumentKind::FrenchIdentityCard},
    };
    for (const auto& [zone, kind] : cases) {
        const Decoded decoded = DecodeCells(CellsOf(*zone), Options());
        EXPECT_EQ(decoded.status, Status::Success) << (*zone)[0] << "\n" << Dump(decoded);
        EXPECT_EQ(decoded.kind, kind) << (*zone)[0];
        EXPECT_EQ(decoded.linesRepaired, *zone);
    }
}

// A zone that was found but whose shape or code no format has is said to be
// so: never "ZoneNotFound", never decoded as something else.
TEST(DecodeCells, UnsupportedLayouts) {
    const ZoneCells cases[] = {
        CellsOf({kTd1Specimen[0], kTd1Specimen[1]}),  // 2 x 30
        CellsOf({kTd3Specimen[0], kTd3Specimen[1], kTd3Specimen[1]}),  // 3 x 44
        CellsOf({kTd3Specimen[0]}),  // 1 x 44
        // An unlisted code on lines that follow no layout: print taken for a zone.
        CellsOf({"JJ1IDLJLUH30JJZPZ20ULXJ1PZ30AJJJDLJL", "SZKI1KLFFJ3FQI<1UXLLILJI7F11I1<1XL<1"}),
    };
    for (const auto& cells : cases) {
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.status, Status::UnsupportedLayout) << cells.size() << " x " << cells[0].size();
        EXPECT_EQ(StatusName(decoded.status), "UnsupportedLayout");
        EXPECT_NE(decoded.message.find("формат не поддерживается"), std::string::npos) << decoded.message;
        EXPECT_TRUE(decoded.fields.empty());
        EXPECT_FALSE(decoded.kind.has_value());
        EXPECT_EQ(decoded.linesRead.size(), cells.size());
    }
}

// The French national card's own check digits settle and repair its cells:
// a misread digit of its number is put right by the number's check, where
// TD2's checks would have "repaired" given names into dates.
TEST(DecodeCells, FrenchNationalCardByItsOwnChecks) {
    auto cells = CellsOf(kFrenchCard);
    SetCell(cells, 1, 9, {{'8', 0.6f}, {'3', 0.38f}});
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(decoded.kind, DocumentKind::FrenchIdentityCard);
    EXPECT_EQ(decoded.linesRepaired, kFrenchCard) << Dump(decoded);
    EXPECT_EQ(Count(decoded, "CharacterRepaired"), 1) << Dump(decoded);
    EXPECT_EQ(Value(decoded, "given_names"), "MARIE CLAIRE");

    // Its composite covers the names too, which are still judged by their
    // cells as anywhere else: two confident letters whose runner-ups would
    // also pass the composite (L or O, E or F) are no rival reading.
    auto names = CellsOf(kFrenchCard);
    SetCell(names, 0, 5, {{'L', 0.95f}, {'O', 0.04f}});
    SetCell(names, 0, 6, {{'E', 0.95f}, {'F', 0.04f}});
    const Decoded confident = DecodeCells(names, Options());
    EXPECT_EQ(confident.status, Status::Success) << Dump(confident);
    // An unsure letter the composite sees alone is settled by it; two whose
    // swaps pass it together are not.
    SetCell(names, 0, 6, {{'E', 0.6f}, {'F', 0.38f}});
    EXPECT_EQ(DecodeCells(names, Options()).status, Status::Success);
    SetCell(names, 0, 5, {{'L', 0.6f}, {'O', 0.38f}});
    EXPECT_EQ(DecodeCells(names, Options()).status, Status::Partial);
}

// A document code the format does not list is read as printed in the format
// of the zone's shape and warned of, whatever its letters: never refused as a
// layout, never turned into a listed code, never "Success".
TEST(DecodeCells, UnlistedDocumentCodesAreReadAsPrinted) {
    struct Case {
        const char* what;
        std::vector<std::string> zone;
        std::size_t column;  // of the odd letter, on line 1
        std::vector<std::pair<char, float>> scores;
        DocumentKind kind;
        const char* code;
    };
    const Case cases[] = {
        {"a card's letter on a passport-sized zone", kTd3Specimen, 0, {{'I', 0.95f}}, DocumentKind::Td3Passport, "I"},
        {"a passport's letter on a card", kTd1Specimen, 0, {{'P', 0.97f}}, DocumentKind::Td1Card, "P"},
        {"a letter no format has", kTd1Specimen, 0, {{'E', 0.9f}, {'I', 0.02f}}, DocumentKind::Td1Card, "E"},
        {"a digit after a card's letter", kTd1Specimen, 1, {{'1', 0.96f}, {'I', 0.03f}}, DocumentKind::Td1Card, "I1"},
        {"a digit after a card's letter on 2 x 36",
         kTd2Specimen,
         1,
         {{'3', 0.93f}, {'S', 0.05f}},
         DocumentKind::Td2Card,
         "I3"},
    };
    for (const auto& c : cases) {
        auto cells = CellsOf(c.zone);
        SetCell(cells, 0, c.column, c.scores);
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.status, Status::Partial) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(decoded.kind, c.kind) << c.what;
        EXPECT_EQ(Value(decoded, "document_type"), c.code) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(Count(decoded, "UnknownDocumentCode"), 1) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(Count(decoded, "CharacterRepaired"), 0) << c.what << "\n" << Dump(decoded);
        // The rest of the zone is decoded as usual.
        EXPECT_EQ(decoded.linesRepaired[1], c.zone[1]) << c.what;
    }
}

struct CodeCase {
    const char* what;
    std::vector<std::pair<char, float>> scores;  // issuing state, first letter (G of GBR)
    const char* state;
    Status status;
};

// State codes come from the list: the most probable code of the list wins,
// and a state the list cannot settle keeps the result partial, naming it.
TEST(DecodeCells, StateCodesFromTheList) {
    auto british = kTd3Specimen;
    british[0].replace(2, 3, "GBR");
    const CodeCase cases[] = {
        {"QBR is no code: GBR", {{'Q', 0.55f}, {'G', 0.43f}}, "GBR", Status::Success},
        {"C or G: only GBR exists", {{'C', 0.6f}, {'G', 0.35f}}, "GBR", Status::Success},
        {"Q read for sure: nothing on the list is plausible", {{'Q', 0.999f}, {'G', 0.0005f}}, "QBR", Status::Partial},
        {"Q read with confidence, GBR plausible: read as printed", {{'Q', 0.9f}, {'G', 0.08f}}, "QBR", Status::Partial},
    };
    for (const auto& c : cases) {
        auto cells = CellsOf(british);
        SetCell(cells, 0, 2, c.scores);
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(Value(decoded, "issuing_state"), c.state) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(decoded.status, c.status) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(decoded.Find("issuing_state")->doubtful, c.status != Status::Success) << c.what;
        if (c.status != Status::Success) {
            EXPECT_EQ(Count(decoded, "UnknownStateCode"), 1) << c.what;
        }
    }

    // AUT and AUS both exist: the cells cannot tell, the field is in doubt.
    auto austrian = kTd3Specimen;
    austrian[0].replace(2, 3, "AUT");
    auto cells = CellsOf(austrian);
    SetCell(cells, 0, 4, {{'T', 0.55f}, {'S', 0.43f}});
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(decoded.status, Status::Partial) << Dump(decoded);
    EXPECT_EQ(Value(decoded, "issuing_state"), "AUT");
    EXPECT_TRUE(decoded.Find("issuing_state")->doubtful);
    EXPECT_FALSE(decoded.Find("nationality")->doubtful);
    EXPECT_NE(decoded.message.find("под сомнением поле «Государство выдачи»"), std::string::npos) << decoded.message;
}

// E/F in a name no check covers: partial, and the message names the field.
TEST(DecodeCells, UnsureNameIsNamed) {
    auto zone = kTd3Specimen;
    zone[0] = testing::Line("P<UTOSMITH<<CHRISTOPHE");
    auto cells = CellsOf(zone);
    SetCell(cells, 0, 22, {{'F', 0.55f}, {'E', 0.43f}});
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(decoded.status, Status::Partial);
    EXPECT_TRUE(decoded.Find("given_names")->doubtful);
    EXPECT_FALSE(decoded.Find("document_number")->doubtful);
    EXPECT_NE(decoded.message.find("«Имя»"), std::string::npos) << decoded.message;
}

struct NameCase {
    const char* what;
    std::vector<std::tuple<std::size_t, std::size_t, char, float, char, float>>
        cells;  // line, column, best, p, other, q
    const char* doubtfulKey;  // nullptr: "Success"
};

// A name's letters are held to the name threshold, below the other cells',
// when every check holds as read; under it, or once a check had to repair a
// cell, a letter is in doubt as anywhere else.
TEST(DecodeCells, NamesOfAZoneWhoseChecksHold) {
    const float name = kDefaultNameConfidenceThreshold;
    const float cell = kDefaultConfidenceThreshold;
    static_assert(kDefaultNameConfidenceThreshold < kDefaultConfidenceThreshold);
    const NameCase cases[] = {
        {"an E of the surname above the name threshold", {{0, 5, 'E', name + 0.01f, 'F', 0.1f}}, nullptr},
        {"letters of both names above it",
         {{0, 5, 'E', name + 0.01f, 'F', 0.1f}, {0, 16, 'N', name, 'H', 0.1f}},
         nullptr},
        {"an E of the surname just under it", {{0, 5, 'E', name - 0.02f, 'F', 0.16f}}, "surname"},
        {"a given name's letter under it", {{0, 16, 'N', 0.6f, 'H', 0.38f}}, "given_names"},
        {"a filler of the optional data at the same score", {{1, 38, '<', name + 0.01f, 'K', 0.1f}}, "optional_data"},
        {"a sure name beside a repaired check digit",
         {{0, 5, 'E', name + 0.01f, 'F', 0.1f}, {1, 43, '6', 0.5f, '0', 0.45f}},
         "surname"},
    };
    for (const auto& c : cases) {
        auto cells = CellsOf(kTd3Specimen);
        for (const auto& [line, column, best, p, other, q] : c.cells)
            SetCell(cells, line, column, {{best, p}, {other, q}});
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.linesRepaired, kTd3Specimen) << c.what << "\n" << Dump(decoded);
        if (c.doubtfulKey == nullptr) {
            EXPECT_EQ(decoded.status, Status::Success) << c.what << "\n" << Dump(decoded);
            continue;
        }
        EXPECT_EQ(decoded.status, Status::Partial) << c.what << "\n" << Dump(decoded);
        const Field* field = decoded.Find(c.doubtfulKey);
        ASSERT_NE(field, nullptr) << c.what;
        EXPECT_TRUE(field->doubtful) << c.what << "\n" << Dump(decoded);
    }
    // Faint print takes an E's lower bar, nothing adds one to an F: an F over
    // an E is held higher than the E over an F beside it.
    auto zone = kTd3Specimen;
    zone[0] = testing::Line("P<UTOFERN<<ANNA");
    const struct {
        const char* what;
        std::size_t column;
        std::vector<std::pair<char, float>> scores;
        Status status;
    } strokes[] = {
        {"an F over an E at 0.95", 5, {{'F', 0.95f}, {'E', 0.04f}}, Status::Partial},
        {"an F over an E at its own level", 5, {{'F', kFadedBarConfidence}, {'E', 0.02f}}, Status::Success},
        {"an F over a P at 0.95", 5, {{'F', 0.95f}, {'P', 0.04f}}, Status::Success},
        {"an E over an F at 0.95", 6, {{'E', 0.95f}, {'F', 0.04f}}, Status::Success},
    };
    for (const auto& c : strokes) {
        auto cells = CellsOf(zone);
        SetCell(cells, 0, c.column, c.scores);
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.linesRepaired, zone) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(decoded.status, c.status) << c.what << "\n" << Dump(decoded);
    }

    // A caller's stricter name threshold holds.
    auto cells = CellsOf(kTd3Specimen);
    SetCell(cells, 0, 5, {{'E', name + 0.01f}, {'F', 0.1f}});
    DecodeOptions options = Options();
    options.nameConfidenceThreshold = cell;
    EXPECT_EQ(DecodeCells(cells, options).status, Status::Partial);
}

// A card's document number longer than its 9 cells goes on in the optional
// data, '<' in its check cell: read from the cells as from text, and a filler
// that ends the spill, misread, is put back by the number's check.
TEST(DecodeCells, LongCardNumbers) {
    const std::vector<std::string> td1 = {"I<UTOD23145890<7349<AB<<<<<<<<", "7408122F1204159UTO<<<<<<<<<<<9",
                                          "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"};
    const std::vector<std::string> td2 = {"I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<",
                                          "D23145890<UTO7408122F12041597349<AB9"};
    struct Case {
        const char* what;
        const std::vector<std::string>* zone;
        std::size_t line, column;  // the filler after the spill's check digit
    };
    const Case cases[] = {{"TD1", &td1, 0, 19}, {"TD2", &td2, 1, 32}};
    for (const auto& c : cases) {
        const Decoded clean = DecodeCells(CellsOf(*c.zone), Options());
        EXPECT_EQ(clean.status, Status::Success) << c.what << "\n" << Dump(clean);
        EXPECT_EQ(Value(clean, "document_number"), "D23145890734") << c.what;
        EXPECT_EQ(Value(clean, "optional_data"), "AB") << c.what;

        auto cells = CellsOf(*c.zone);
        SetCell(cells, c.line, c.column, {{'4', 0.55f}, {'<', 0.43f}});
        const Decoded misread = DecodeCells(cells, Options());
        EXPECT_EQ(misread.linesRepaired, *c.zone) << c.what << "\n" << Dump(misread);
        EXPECT_EQ(Value(misread, "document_number"), "D23145890734") << c.what;
        EXPECT_EQ(misread.status, Status::Partial) << c.what;
    }
}

// A letter the digit prior gave way to comes back when the check needs it;
// the warning says it stands as read.
TEST(DecodeCells, TheCheckGivesBackALetterThePriorDoubted) {
    auto cells = CellsOf(kTd3Specimen);
    SetCell(cells, 1, 7, {{'C', 0.6f}, {'0', 0.35f}});
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(decoded.linesRepaired, kTd3Specimen) << Dump(decoded);
    EXPECT_EQ(decoded.status, Status::Partial);
    ASSERT_EQ(Count(decoded, "CharacterRepaired"), 1) << Dump(decoded);
    EXPECT_TRUE(std::any_of(decoded.warnings.begin(), decoded.warnings.end(), [](const Warning& w) {
        return w.message.find("«C» оставлен, как прочитан, вместо вероятного по формату «0»") != std::string::npos;
    })) << Dump(decoded);
}

// A name read as fillers throughout, each unsure, pads nothing: it is no
// name read sure, however long its run of fillers.
TEST(DecodeCells, ANameOfUnsureFillersIsInDoubt) {
    auto cells = CellsOf(kTd3Specimen);
    for (std::size_t column = 5; column < 44; ++column) SetCell(cells, 0, column, {{'<', 0.6f}, {'E', 0.38f}});
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(decoded.status, Status::Partial) << Dump(decoded);
}

// No letter is printed in a date: an O the reader was sure of there is the
// date's 0, taken in doubt, not kept as read the way a confident character is
// where letters may stand.
TEST(DecodeCells, ASureLetterInADateGivesWayToTheDigit) {
    auto cells = CellsOf(kTd3Specimen);
    SetCell(cells, 1, 15, {{'O', 0.95f}, {'0', 0.04f}});
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(decoded.linesRepaired, kTd3Specimen) << Dump(decoded);
    EXPECT_EQ(Value(decoded, "birth_date"), "12.08.1974") << Dump(decoded);
    EXPECT_EQ(decoded.status, Status::Partial) << Dump(decoded);
}

// Fillers pad a name to the end of its field: an unsure filler of that
// padding is sure of itself once it stands past where another name part could
// start (two fillers after the last letter, then the part's first letter); an
// unsure filler before that, or between name parts, is not, nor an unseen one.
TEST(DecodeCells, NamePaddingIsSure) {
    struct Case {
        const char* what;
        std::size_t line, column;
        bool seen;
        Status status;
    };
    const Case cases[] = {
        {"the field's last cell", 0, 43, true, Status::Success},
        {"the padding's first cell: a name part could follow", 0, 25, true, Status::Partial},
        {"the third filler after the name: a part's first letter could stand there", 0, 27, true, Status::Partial},
        {"past where a part could start", 0, 28, true, Status::Success},
        {"between surname and given names", 0, 14, true, Status::Partial},
        {"the last cell of a card's name line", 2, 29, true, Status::Success},
        {"a padding cell not seen", 0, 43, false, Status::Partial},
    };
    for (const auto& c : cases) {
        const auto& zone = c.line == 2 ? kTd1Specimen : kTd3Specimen;
        auto cells = CellsOf(zone);
        SetCell(cells, c.line, c.column, {{'<', 0.7f}, {'F', 0.27f}});
        cells[c.line][c.column].seen = c.seen;
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.status, c.status) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(decoded.linesRepaired, zone) << c.what;
    }
}

// A more probable repair that makes 31 February loses to one that makes a
// date. A visa has no composite check to tell them apart.
TEST(DecodeCells, RepairNeverMakesADateThatDoesNotExist) {
    auto zone = kMrvBSpecimen;
    zone[1].replace(13, 6, "740211");
    zone[1][19] = CheckDigitChar("740211");
    const char truth = zone[1][19];
    const char shifted = static_cast<char>('0' + (truth - '0' + 6) % 10);  // 1 -> 3 in the day's tens, weight 3
    auto cells = CellsOf(zone);
    SetCell(cells, 1, 17, {{'8', 0.5f}, {'3', 0.3f}, {'1', 0.15f}});
    SetCell(cells, 1, 19, {{truth, 0.6f}, {shifted, 0.38f}});
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(Value(decoded, "birth_date"), "11.02.1974") << Dump(decoded);
    EXPECT_EQ(decoded.status, Status::Partial);
    EXPECT_EQ(decoded.linesRepaired[1], zone[1]);
}

// Nor one that would make the document expire before its holder was born: a
// pair of changes (year and check digit) that does so loses to the single
// change that keeps the dates in order.
TEST(DecodeCells, RepairKeepsDatesAfterTheBirth) {
    auto zone = kMrvBSpecimen;
    zone[1].replace(13, 6, "150505");
    zone[1][19] = CheckDigitChar("150505");
    zone[1].replace(21, 6, "250505");
    zone[1][27] = CheckDigitChar("250505");
    const char beforeBirth = CheckDigitChar("050505");
    ASSERT_NE(beforeBirth, zone[1][27]);
    auto cells = CellsOf(zone);
    SetCell(cells, 1, 21, {{'4', 0.5f}, {'0', 0.45f}, {'2', 0.04f}});
    SetCell(cells, 1, 27, {{zone[1][27], 0.55f}, {beforeBirth, 0.44f}});
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(Value(decoded, "expiry_date"), "05.05.2025") << Dump(decoded);
    EXPECT_EQ(decoded.linesRepaired[1], zone[1]);
    EXPECT_EQ(decoded.status, Status::Partial);
}

// A check digit settles at most one cell the reader could not read at all;
// under several such cells any repair would be a guess, so none is made and
// the fields stay in doubt.
TEST(DecodeCells, NoRepairUnderSeveralUnreadCells) {
    struct Case {
        const char* what;
        std::size_t from, to;  // line-2 columns read as nothing
        const char* key;
    };
    const Case cases[] = {
        {"the issue date", 29, 34, "issue_date"},
        {"the department code", 35, 40, "department_code"},
        {"two digits of the series", 0, 1, "series_number"},
    };
    for (const auto& c : cases) {
        auto cells = CellsOf(kRussianCitizen);
        for (std::size_t column = c.from; column <= c.to; ++column) cells[1][column].score.fill(1.0f / 37);
        const Decoded decoded = DecodeCells(cells, Options());
        EXPECT_EQ(decoded.status, Status::Partial) << c.what << "\n" << Dump(decoded);
        EXPECT_EQ(Count(decoded, "CharacterRepaired"), 0) << c.what << "\n" << Dump(decoded);
        EXPECT_TRUE(decoded.Find(c.key)->doubtful) << c.what << "\n" << Dump(decoded);
    }
}

// Three unsure cells under the document number's check: its best repair
// leaves the composite failing. The composite's own repair must not change a
// repaired cell again, nor make the number's check hold over four changes:
// that would be a guess the checks no longer constrain.
TEST(DecodeCells, CompositeRepairDoesNotRedoARepair) {
    auto cells = CellsOf(kTd3Specimen);
    SetCell(cells, 1, 2, {{'2', 0.462f}, {'5', 0.377f}, {'9', 0.145f}});
    SetCell(cells, 1, 5, {{'9', 0.478f}, {'4', 0.365f}, {'0', 0.141f}});
    SetCell(cells, 1, 9, {{'0', 0.456f}, {'3', 0.381f}, {'6', 0.147f}});
    const Decoded decoded = DecodeCells(cells, Options());
    std::vector<std::string> places;
    for (const auto& w : decoded.warnings)
        if (w.code == "CharacterRepaired") places.push_back(w.message.substr(0, w.message.find(')')));
    std::sort(places.begin(), places.end());
    EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end()) << Dump(decoded);
    EXPECT_LE(places.size(), 2u) << Dump(decoded);
    EXPECT_EQ(decoded.status, Status::Partial);
    EXPECT_TRUE(decoded.Find("document_number")->doubtful) << Dump(decoded);
}

// The checks of a card cover its first line: an unsure cell there is settled.
TEST(DecodeCells, CardChecksSettleLineOne) {
    auto cells = CellsOf(kTd1Specimen);
    SetCell(cells, 0, 8, {{'1', 0.6f}, {'I', 0.38f}});
    const Decoded decoded = DecodeCells(cells, Options());
    EXPECT_EQ(decoded.status, Status::Success) << Dump(decoded);
    auto broken = CellsOf(kTd1Specimen);
    SetCell(broken, 0, 8, {{'7', 0.6f}, {'1', 0.38f}});
    const Decoded repaired = DecodeCells(broken, Options());
    EXPECT_EQ(repaired.linesRepaired, kTd1Specimen) << Dump(repaired);
    EXPECT_EQ(repaired.status, Status::Partial);
}

}  // namespace
}  // namespace tescaro::mrz
