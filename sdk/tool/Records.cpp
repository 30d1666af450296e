#include "sdk/tool/Records.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace tescaro::tool {

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, and its code point; 0 if none.
std::size_t Utf8SequenceLength(std::string_view text, char32_t& point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        point = (point << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

void AppendHexByte(std::string& out, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
    out += escaped;
}

}  // namespace

std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t point = 0;
        const std::size_t length = Utf8SequenceLength(text, point);
        if (length == 0 || point < 0x20 || (point >= 0x7F && point < 0xA0)) {
            for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i)
                AppendHexByte(out, static_cast<unsigned char>(text[i]));
            text.remove_prefix(length == 0 ? 1 : length);
            continue;
        }
        if (point == '\\') out += '\\';
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

namespace {

// The record's keys and JSON values, in order, the result's excepted.
std::vector<std::pair<std::string, std::string>> Keys(const Record& record) {
    std::vector<std::pair<std::string, std::string>> keys{{"file", JsonString(record.file)}};
    if (!IsUtf8(record.file))
        keys.emplace_back("file_bytes", std::string("\"").append(Base64(record.file)).append("\""));
    if (record.page > 0) {
        keys.emplace_back("page", std::to_string(record.page));
        keys.emplace_back("pages", std::to_string(record.pages));
    }
    if (record.failed) {
        keys.emplace_back("error", JsonString(record.error));
        keys.emplace_back("error_code", JsonString(record.errorCode));
    }
    return keys;
}

}  // namespace

std::string ErrorCodeOf(long status, bool loading) {
    switch (static_cast<unsigned long>(status) & 0xFFFFFFFFul) {
        case 0x80070002ul: return "FileNotFound";
        case 0x80070005ul: return "FileUnreadable";
        case 0x8007000Eul: return "OutOfMemory";
        case 0x80070057ul: return loading ? "ImageRefused" : "ServiceError";
        default: return "ServiceError";
    }
}

bool IsUtf8(std::string_view text) {
    while (!text.empty()) {
        char32_t point = 0;
        const std::size_t length = Utf8SequenceLength(text, point);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[v >> 18], out += kDigits[(v >> 12) & 63], out += kDigits[(v >> 6) & 63], out += kDigits[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kDigits[v >> 18], out += kDigits[(v >> 12) & 63], out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kDigits[v >> 18], out += kDigits[(v >> 12) & 63], out += kDigits[(v >> 6) & 63], out += '=';
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    while (!text.empty()) {
        char32_t point = 0;
        const std::size_t length = Utf8SequenceLength(text, point);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            text.remove_prefix(1);
            continue;
        }
        const char c = text.front();
        if (length > 1) {
            out.append(text.substr(0, length));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

std::string JsonRecord(const Record& record) {
    std::string out = "{";
    for (const auto& [key, value] : Keys(record)) out += (out.size() > 1 ? ",\"" : "\"") + key + "\":" + value;
    if (!record.failed) {
        out += ",\"result\":" + record.compactResult;
        if (!record.zoneImage.empty()) out += ",\"zone_image\":" + JsonString(record.zoneImage);
    }
    return out + "}";
}

std::string IndentedJsonRecord(const Record& record, int indent) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    const std::string inner = pad + "  ";
    std::string out = "{";
    const auto add = [&](const std::string& key) {
        out += (out.size() > 1 ? ",\n" : "\n") + inner + "\"" + key + "\": ";
    };
    for (const auto& [key, value] : Keys(record)) {
        add(key);
        out += value;
    }
    if (!record.failed) {
        add("result");
        // The service's indented text, each of its lines moved in under the key.
        for (char c : record.indentedResult) {
            out += c;
            if (c == '\n') out += inner;
        }
        if (!record.zoneImage.empty()) {
            add("zone_image");
            out += JsonString(record.zoneImage);
        }
    }
    return out + "\n" + pad + "}";
}

}  // namespace tescaro::tool
