// The CSV form of a record. The only file of the tool that parses JSON (the
// result's), because nlohmann/json is slow to compile.
#include "sdk/tool/Records.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace tescaro::tool {

namespace {

// The fields that get a column, by their keys, in the order of the columns;
// a document without one leaves its cell empty.
constexpr std::array<std::string_view, 14> kFieldColumns = {
    "document_type", "issuing_state", "surname", "given_names", "patronymic", "document_number", "series_number",
    "nationality",   "birth_date",    "sex",     "expiry_date", "issue_date", "department_code", "optional_data"};

// RFC 4180: a cell with a comma, a quote or a line break is quoted, its quotes
// doubled. What a terminal would act on is escaped first (Escaped): every
// cell stays on its line.
std::string Cell(std::string_view text) {
    const std::string shown = Escaped(text);
    bool quote = false;
    std::string cell;
    for (char c : shown) {
        if (c == '"' || c == ',') quote = true;
        if (c == '"') cell += '"';
        cell += c;
    }
    return quote ? "\"" + cell + "\"" : cell;
}

std::string Text(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

}  // namespace

std::string CsvHeader() {
    std::string header = "file,page,status,error_code,message,document_kind";
    for (const auto key : kFieldColumns) header.append(",").append(key);
    return header + ",mrz,zone_image\r\n";
}

std::string CsvRow(const Record& record) {
    std::string row = Cell(record.file) + "," + (record.page > 0 ? std::to_string(record.page) : "");
    if (record.failed) {
        row += ",," + Cell(record.errorCode) + "," + Cell(record.error) + ",";
        for (std::size_t i = 0; i < kFieldColumns.size(); ++i) row += ",";
        return row + ",,\r\n";
    }
    // Without exceptions: a result that is not a JSON object is a row saying so.
    const auto result = nlohmann::json::parse(record.compactResult, nullptr, false);
    if (!result.is_object())
        return row + ",,ServiceError,the service's result is not JSON" + std::string(kFieldColumns.size() + 3, ',') +
               "\r\n";
    auto status = result.value("status", nlohmann::json::object());
    if (!status.is_object()) status = nlohmann::json::object();
    // append rather than "," + ...: GCC 12 takes the temporaries for an overlap (-Wrestrict).
    row.append(",").append(Cell(Text(status.value("code", status.value("name", nlohmann::json()))))).append(",");
    row.append(",").append(Cell(Text(status.value("message", nlohmann::json()))));
    const auto& document = result.value("document", nlohmann::json());
    row.append(",").append(Cell(document.is_object() ? Text(document.value("kind", nlohmann::json())) : ""));
    for (const auto key : kFieldColumns) {
        std::string value;
        for (const auto& field : result.value("fields", nlohmann::json::array()))
            if (field.is_object() && field.value("key", "") == key)
                value = Text(field.contains("machine_value") ? field["machine_value"]
                                                             : field.value("value", nlohmann::json()));
        row.append(",").append(Cell(value));
    }
    std::string mrz;
    for (const auto& line : result.value("mrz", nlohmann::json::array()))
        mrz.append(mrz.empty() ? "" : " ").append(Text(line));
    row.append(",").append(Cell(mrz)).append(",").append(Cell(record.zoneImage)).append("\r\n");
    return row;
}

}  // namespace tescaro::tool
