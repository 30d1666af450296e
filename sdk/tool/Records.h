#pragma once
// The records the tool writes, one a file (or a page with --pages), and their
// forms: JSON (indented or compact), JSON lines, CSV; and the escaped form of
// names and texts shown on a terminal.

#include <string>
#include <string_view>
#include <vector>

namespace tescaro::tool {

struct Record {
    std::string file;  // the name as given or found: bytes
    int page = 0;  // 1-based with --pages; 0: the whole file
    int pages = 0;  // with --pages: the pages the file holds
    bool failed = false;
    // The result: the service's JSON, compact and indented (2 blanks), as
    // asked for; or, when failed, the service's description of the failure.
    std::string compactResult, indentedResult, error;
    std::string errorCode;  // when failed: a stable code (see ErrorCodeOf)
    std::string zoneImage;  // the saved picture of the zone, when there is one
    bool zoneFound = false;  // the result's status is not ZoneNotFound
};

// The stable code of a failure by the status the service returned:
// "FileNotFound", "FileUnreadable", "ImageRefused", "OutOfMemory",
// "ServiceError".
std::string ErrorCodeOf(long status, bool loading);

// The record as one compact JSON object, no line break.
std::string JsonRecord(const Record& record);
// The record as an indented JSON object whose lines after the first are
// indented by `indent` more blanks, no line break at the end.
std::string IndentedJsonRecord(const Record& record, int indent);

// The CSV header line and a record's row, each ending in CRLF (RFC 4180).
std::string CsvHeader();
std::string CsvRow(const Record& record);

// `text` as a JSON string literal, quotes included. Bytes that are not valid
// UTF-8 become U+FFFD, so the text stays valid JSON whatever a name holds.
std::string JsonString(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text);

// `text` in a form safe on a terminal and reversible: printable UTF-8 as it
// is, a backslash doubled, and every other byte (controls, DEL, C1 controls,
// bytes that are not UTF-8) as \xHH.
std::string Escaped(std::string_view text);

// RFC 4648 base64 of `bytes`.
std::string Base64(std::string_view bytes);

}  // namespace tescaro::tool
