#pragma once
// The JSON text of a recognition report (UTF-8).
//
// Everything:
//   { "document": {"kind", "title"} | null,
//     "fields": [ {"key", "name", "value", "mrz_text", "check_valid": bool|null, "in_doubt": bool} ],
//     "mrz": [line 1, line 2]            (as repaired),
//     "mrz_read": [line 1, line 2]       (as the reader gave them),
//     "checks": [ {"key", "name", "line", "position", "valid"} ],
//     "warnings": [ {"code", "message"} ],
//     "status": {"name", "message", "doubtful_fields": [field keys]},
//     "diagnostics": {"elapsed_ms", "allocated_bytes"},
//     "image": {"width", "height"},
//     "zone": {"x", "y", "width", "height", "angle_degrees"}   (only when known) }
// FieldsOnly: { "document": ..., "fields": [...] }.
// EverythingWithMachineValues: Everything, plus "machine_value" in each field
// (see MachineValues.h; null when there is none) and "code" in "status" (the
// stable machine code, today the same text as "name").
// The text is valid JSON whatever the strings hold: invalid UTF-8 is replaced
// by U+FFFD.

#include "sdk/mrz/Report.h"

#include <string>

namespace tescaro::mrz {

enum class JsonFormat { Compact, Indented };
enum class JsonContent { FieldsOnly, Everything, EverythingWithMachineValues };

std::string ToJson(const Report& report, JsonFormat format, JsonContent content);

}  // namespace tescaro::mrz
