#include "sdk/scan/DeviceOptions.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace tescaro::scan {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool HasAny(const std::string& text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// Which of our modes a device's mode name stands for, if any.
std::optional<ScanMode> ModeOfName(std::string_view name) {
    const std::string text = Lower(name);
    if (HasAny(text, {"lineart", "line art", "binary", "black & white", "black and white", "monochrome", "halftone",
                      "1bit", "1 bit"}))
        return HasAny(text, {"color", "colour"}) ? std::nullopt : std::optional(ScanMode::LineArt);
    if (HasAny(text, {"color", "colour", "rgb"})) return ScanMode::Color;
    if (HasAny(text, {"gray", "grey"})) return ScanMode::Gray;
    return std::nullopt;
}

std::vector<std::string_view> StringList(const SANE_Option_Descriptor& d) {
    std::vector<std::string_view> list;
    if (d.constraint_type == SANE_CONSTRAINT_STRING_LIST && d.constraint.string_list)
        for (const SANE_String_Const* s = d.constraint.string_list; *s; ++s) list.emplace_back(*s);
    return list;
}

bool OffersWord(const SANE_Option_Descriptor& d, SANE_Word value) {
    if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST && d.constraint.word_list) {
        const SANE_Word* list = d.constraint.word_list;
        return std::find(list + 1, list + 1 + list[0], value) != list + 1 + list[0];
    }
    if (d.constraint_type == SANE_CONSTRAINT_RANGE && d.constraint.range)
        return value >= d.constraint.range->min && value <= d.constraint.range->max;
    return true;
}

std::optional<bool> ParseBool(std::string_view text) {
    const std::string t = Lower(text);
    if (t == "yes" || t == "true" || t == "1" || t == "on") return true;
    if (t == "no" || t == "false" || t == "0" || t == "off") return false;
    return std::nullopt;
}

std::optional<double> ParseNumber(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

SANE_Word NearestAllowed(const SANE_Option_Descriptor& d, SANE_Word wanted) {
    if (d.constraint_type == SANE_CONSTRAINT_RANGE && d.constraint.range) {
        const SANE_Range& r = *d.constraint.range;
        SANE_Word value = std::clamp(wanted, r.min, std::max(r.min, r.max));
        if (r.quant > 0) {
            const long long steps = (static_cast<long long>(value) - r.min + r.quant / 2) / r.quant;
            long long snapped = r.min + steps * r.quant;
            if (snapped > r.max) snapped -= r.quant;
            value = static_cast<SANE_Word>(snapped);
        }
        return value;
    }
    if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST && d.constraint.word_list && d.constraint.word_list[0] > 0) {
        const SANE_Word* list = d.constraint.word_list;
        SANE_Word best = list[1];
        long long bestDistance = std::numeric_limits<long long>::max();
        for (SANE_Int i = 1; i <= list[0]; ++i) {
            const long long distance = std::llabs(static_cast<long long>(list[i]) - wanted);
            if (distance < bestDistance || (distance == bestDistance && list[i] > best)) {
                best = list[i];
                bestDistance = distance;
            }
        }
        return best;
    }
    return wanted;
}

std::optional<SANE_Int> DeviceOptions::Find(std::string_view name) const {
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
        if (!d) return std::nullopt;
        if (d->name && name == d->name) return i;
    }
}

std::optional<SANE_Int> DeviceOptions::FindSettable(std::string_view name) const {
    const std::optional<SANE_Int> index = Find(name);
    if (!index) return std::nullopt;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, *index);
    if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) return std::nullopt;
    return index;
}

SANE_Status DeviceOptions::SetWord(SANE_Int index, SANE_Word value) const {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, index);
    if (!d || d->size < static_cast<SANE_Int>(sizeof(SANE_Word))) return SANE_STATUS_INVAL;
    // Array options take the value in every element.
    std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word), value);
    SANE_Int info = 0;
    return sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, words.data(), &info);
}

SANE_Status DeviceOptions::SetResolution(int dpi, int& used) const {
    used = 0;
    const std::optional<SANE_Int> index = FindSettable(SANE_NAME_SCAN_RESOLUTION);
    if (!index) return SANE_STATUS_GOOD;  // the device has one fixed resolution
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, *index);
    if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) return SANE_STATUS_GOOD;
    const bool fixed = d->type == SANE_TYPE_FIXED;
    const SANE_Word wanted = fixed ? SANE_FIX(dpi) : dpi;
    if (SANE_Status status = SetWord(*index, NearestAllowed(*d, wanted)); status != SANE_STATUS_GOOD) return status;
    // Read back: a device may round the value it was given.
    std::vector<SANE_Word> words(std::max<std::size_t>(1, static_cast<std::size_t>(d->size) / sizeof(SANE_Word)));
    if (SANE_Status status = sane_control_option(handle_, *index, SANE_ACTION_GET_VALUE, words.data(), nullptr);
        status != SANE_STATUS_GOOD)
        return status;
    used = fixed ? static_cast<int>(std::lround(SANE_UNFIX(words[0]))) : words[0];
    return SANE_STATUS_GOOD;
}

SANE_Status DeviceOptions::SetMode(ScanMode mode) const {
    // Grey and line art on a device without a mode option: the image-serving
    // device can still turn its picture grey.
    std::optional<SANE_Int> modeIndex = FindSettable(SANE_NAME_SCAN_MODE);
    bool dedicatedLineArt = false;
    if (modeIndex) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, *modeIndex);
        const std::vector<std::string_view> names = StringList(*d);
        auto pick = [&](ScanMode wanted) -> std::optional<std::string_view> {
            for (std::string_view name : names)
                if (ModeOfName(name) == wanted) return name;
            return std::nullopt;
        };
        std::optional<std::string_view> chosen = pick(mode);
        dedicatedLineArt = chosen.has_value() && mode == ScanMode::LineArt;
        if (!chosen && mode == ScanMode::LineArt) chosen = pick(ScanMode::Gray);
        if (!chosen && mode == ScanMode::Gray) chosen = pick(ScanMode::Color);
        if (chosen)
            if (SANE_Status s = SetString(SANE_NAME_SCAN_MODE, *chosen); s != SANE_STATUS_GOOD) return s;
    } else if (mode != ScanMode::Color) {
        if (std::optional<SANE_Int> grayify = FindSettable("grayify"))
            if (SANE_Status s = SetWord(*grayify, SANE_TRUE); s != SANE_STATUS_GOOD) return s;
    }
    // Depth after mode: the mode decides which depths are offered.
    if (std::optional<SANE_Int> depthIndex = FindSettable(SANE_NAME_BIT_DEPTH)) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, *depthIndex);
        if (d->type == SANE_TYPE_INT) {
            const SANE_Word wanted = (mode == ScanMode::LineArt && !dedicatedLineArt) ? 1 : 8;
            if (OffersWord(*d, wanted))
                if (SANE_Status s = SetWord(*depthIndex, wanted); s != SANE_STATUS_GOOD) return s;
        }
    }
    return SANE_STATUS_GOOD;
}

SANE_Status DeviceOptions::SetString(std::string_view name, std::string_view value) const {
    const std::optional<SANE_Int> index = FindSettable(name);
    if (!index) return SANE_STATUS_UNSUPPORTED;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, *index);
    if (d->type != SANE_TYPE_STRING || d->size <= 0) return SANE_STATUS_INVAL;
    // The backend reads a buffer of the option's full size.
    std::vector<char> buffer(static_cast<std::size_t>(d->size), '\0');
    if (value.size() >= buffer.size()) return SANE_STATUS_INVAL;  // would be cut: refuse
    std::copy(value.begin(), value.end(), buffer.begin());
    SANE_Int info = 0;
    return sane_control_option(handle_, *index, SANE_ACTION_SET_VALUE, buffer.data(), &info);
}

SANE_Status DeviceOptions::SetFromText(std::string_view name, std::string_view text) const {
    const std::optional<SANE_Int> index = Find(name);
    if (!index) return SANE_STATUS_UNSUPPORTED;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, *index);
    if (!SANE_OPTION_IS_ACTIVE(d->cap)) return SANE_STATUS_GOOD;
    if (!SANE_OPTION_IS_SETTABLE(d->cap)) return SANE_STATUS_UNSUPPORTED;
    switch (d->type) {
        case SANE_TYPE_BOOL: {
            const std::optional<bool> value = ParseBool(text);
            if (!value) return SANE_STATUS_INVAL;
            return SetWord(*index, *value ? SANE_TRUE : SANE_FALSE);
        }
        case SANE_TYPE_INT:
        case SANE_TYPE_FIXED: {
            const std::optional<double> value = ParseNumber(text);
            if (!value || std::fabs(*value) > 32767.0 * (d->type == SANE_TYPE_INT ? 65536.0 : 1.0))
                return SANE_STATUS_INVAL;
            return SetWord(*index,
                           d->type == SANE_TYPE_FIXED ? SANE_FIX(*value) : static_cast<SANE_Word>(std::lround(*value)));
        }
        case SANE_TYPE_STRING: return SetString(name, text);
        case SANE_TYPE_BUTTON: return sane_control_option(handle_, *index, SANE_ACTION_SET_VALUE, nullptr, nullptr);
        case SANE_TYPE_GROUP: break;
    }
    return SANE_STATUS_UNSUPPORTED;
}

}  // namespace tescaro::scan
