// The only file of the library that includes nlohmann/json: it is slow to compile.
#include "sdk/mrz/Json.h"

#include "sdk/mrz/MachineValues.h"

#include <nlohmann/json.hpp>

namespace tescaro::mrz {
namespace {

using nlohmann::ordered_json;

ordered_json Document(const Decoded& decoded) {
    if (!decoded.kind) return nullptr;
    return {{"kind", DocumentKindName(*decoded.kind)}, {"title", DocumentKindTitle(*decoded.kind)}};
}

ordered_json Fields(const Decoded& decoded, bool machineValues) {
    ordered_json fields = ordered_json::array();
    for (const auto& field : decoded.fields) {
        ordered_json item = {
            {"key", field.key}, {"name", field.name}, {"value", field.value}, {"mrz_text", field.mrzText}};
        item["check_valid"] = field.checkValid ? ordered_json(*field.checkValid) : ordered_json(nullptr);
        item["in_doubt"] = field.doubtful;
        if (machineValues) {
            const auto machine = MachineValue(field);
            item["machine_value"] = machine ? ordered_json(*machine) : ordered_json(nullptr);
        }
        fields.push_back(std::move(item));
    }
    return fields;
}

ordered_json Strings(const std::vector<std::string>& lines) {
    ordered_json out = ordered_json::array();
    for (const auto& line : lines) out.push_back(line);
    return out;
}

}  // namespace

std::string ToJson(const Report& report, JsonFormat format, JsonContent content) {
    const Decoded& decoded = report.decoded;
    ordered_json root = ordered_json::object();
    root["document"] = Document(decoded);
    const bool machineValues = content == JsonContent::EverythingWithMachineValues;
    root["fields"] = Fields(decoded, machineValues);
    if (content != JsonContent::FieldsOnly) {
        root["mrz"] = Strings(decoded.linesRepaired);
        root["mrz_read"] = Strings(decoded.linesRead);
        ordered_json checks = ordered_json::array();
        for (const auto& check : decoded.checks)
            checks.push_back({{"key", check.key},
                              {"name", check.name},
                              {"line", check.line},
                              {"position", check.position},
                              {"valid", check.valid}});
        root["checks"] = std::move(checks);
        ordered_json warnings = ordered_json::array();
        for (const auto& warning : decoded.warnings)
            warnings.push_back({{"code", warning.code}, {"message", warning.message}});
        root["warnings"] = std::move(warnings);
        ordered_json doubtful = ordered_json::array();
        for (const auto& field : decoded.fields)
            if (field.doubtful) doubtful.push_back(field.key);
        root["status"] = {{"name", StatusName(decoded.status)},
                          {"message", decoded.message},
                          {"doubtful_fields", std::move(doubtful)}};
        if (machineValues) root["status"]["code"] = StatusName(decoded.status);
        root["diagnostics"] = {{"elapsed_ms", report.elapsedMs}, {"allocated_bytes", report.allocatedBytes}};
        root["image"] = {{"width", report.imageWidth}, {"height", report.imageHeight}};
        if (report.zone)
            root["zone"] = {{"x", report.zone->x},
                            {"y", report.zone->y},
                            {"width", report.zone->width},
                            {"height", report.zone->height},
                            {"angle_degrees", report.zone->angleDegrees}};
    }
    const int indent = format == JsonFormat::Indented ? 2 : -1;
    return root.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace tescaro::mrz
