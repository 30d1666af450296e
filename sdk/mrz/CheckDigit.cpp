#include "sdk/mrz/CheckDigit.h"

namespace tescaro::mrz {

int CharValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c == '<') return 0;
    return -1;
}

int CheckDigit(std::string_view text) {
    static constexpr int kWeights[] = {7, 3, 1};
    int sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int value = CharValue(text[i]);
        if (value < 0) return -1;
        sum += value * kWeights[i % 3];
    }
    return sum % 10;
}

char CheckDigitChar(std::string_view text) {
    const int digit = CheckDigit(text);
    return digit < 0 ? '\0' : static_cast<char>('0' + digit);
}

}  // namespace tescaro::mrz
