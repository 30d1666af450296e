#pragma once
// What decoding a machine-readable zone gives: the document kind, its fields
// with their checks, the lines as read and as repaired, warnings and a status.

#include "sdk/mrz/WarningCode.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tescaro::mrz {

// The zone formats the decoder reads: the ICAO ones by their size (TD1 3 lines
// of 30, TD2 2 of 36, TD3 2 of 44, MRV-A 2 of 44, MRV-B 2 of 36) and the
// Russian internal passport (TD3's geometry, its own fields), and the French
// national identity card of 1988-2021 (TD2's geometry, its own fields and
// check digits).
enum class DocumentKind {
    Td3Passport,
    RussianInternalPassport,
    Td1Card,
    Td2Card,
    MrvAVisa,
    MrvBVisa,
    FrenchIdentityCard
};

inline constexpr DocumentKind kDocumentKinds[] = {DocumentKind::Td3Passport, DocumentKind::RussianInternalPassport,
                                                  DocumentKind::Td1Card,     DocumentKind::Td2Card,
                                                  DocumentKind::MrvAVisa,    DocumentKind::MrvBVisa};

// A set of document kinds: those the decoder's options and a preset accept.
class DocumentKinds {
public:
    constexpr DocumentKinds() = default;  // none
    constexpr DocumentKinds(std::initializer_list<DocumentKind> kinds) {
        for (DocumentKind kind : kinds) Add(kind);
    }
    static constexpr DocumentKinds All() {
        DocumentKinds all;
        for (DocumentKind kind : kDocumentKinds) all.Add(kind);
        return all;
    }

    constexpr bool Has(DocumentKind kind) const { return (bits_ & Bit(kind)) != 0; }
    constexpr DocumentKinds& Add(DocumentKind kind) {
        bits_ |= Bit(kind);
        return *this;
    }
    constexpr DocumentKinds& Remove(DocumentKind kind) {
        bits_ &= ~Bit(kind);
        return *this;
    }
    friend constexpr bool operator==(DocumentKinds, DocumentKinds) = default;

private:
    static constexpr unsigned Bit(DocumentKind kind) { return 1u << static_cast<unsigned>(kind); }
    unsigned bits_ = 0;
};

// Stable ASCII name ("Td3Passport", "RussianInternalPassport", "Td1Card",
// "Td2Card", "MrvAVisa", "MrvBVisa", "FrenchIdentityCard").
std::string_view DocumentKindName(DocumentKind kind);
// Russian name of the document kind, for reports.
std::string_view DocumentKindTitle(DocumentKind kind);

struct Field {
    std::string key;  // stable ASCII id: "surname", "birth_date", ...
    std::string name;  // Russian label: "Фамилия", "Дата рождения", ...
    std::string value;  // decoded UTF-8: dates ДД.ММ.ГГГГ, sex "М"/"Ж"
    std::string mrzText;  // the zone characters the value came from
    std::optional<bool> checkValid;  // set for fields a check digit protects
    // The value may be wrong: a cell of it is unsure, breaks the layout's
    // rules, or a check digit over it fails.
    bool doubtful = false;
};

struct Warning {
    std::string code;  // ASCII: the WarningCodeName of the code it was raised with
    std::string message;  // Russian; names the field and the position

    bool Is(WarningCode other) const { return code == WarningCodeName(other); }
};

// The way every warning is raised: a code from the closed list, a message.
Warning MakeWarning(WarningCode code, std::string message);

// One check digit of the zone and whether it holds.
struct Check {
    std::string key;  // "document_number", ..., "composite"
    std::string name;  // Russian
    int line = 0;  // 1-based line and position of the check digit
    int position = 0;
    bool valid = false;
};

// UnsupportedLayout: a zone was found, but its shape (lines x characters) or
// its document code is none of the formats the decoder reads.
enum class Status { Success, Partial, Failed, ZoneNotFound, UnsupportedLayout };

// Stable ASCII names: "Success", "PartiallyRecognized", "NotRecognized",
// "ZoneNotFound", "UnsupportedLayout".
std::string_view StatusName(Status status);

struct Decoded {
    std::optional<DocumentKind> kind;
    std::vector<Field> fields;
    std::vector<std::string> linesRead;  // as the reader gave them
    std::vector<std::string> linesRepaired;  // after the zone's layout and the check digits
    std::vector<Check> checks;
    std::vector<Warning> warnings;
    Status status = Status::Failed;
    std::string message;  // Russian, one sentence

    // The field with this key, or null.
    const Field* Find(std::string_view key) const;
};

// The result for a page on which no zone was found.
Decoded ZoneNotFound();

}  // namespace tescaro::mrz
