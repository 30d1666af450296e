#pragma once
// A seeded random source whose sequence is the same on every platform and
// standard library (the std distributions are not), so a seed always gives
// the same page.

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tescaro::samples {

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}

    // Uniform in [0, 1).
    double Unit() { return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0); }
    double Uniform(double low, double high) { return low + (high - low) * Unit(); }
    // Uniform integer in [low, high].
    int Int(int low, int high) {
        const auto span = static_cast<std::uint64_t>(high - low + 1);
        return low + static_cast<int>(engine_() % span);
    }
    bool Chance(double p) { return Unit() < p; }
    double Gaussian() {
        // Box-Muller; 1 - Unit() is never 0.
        const double u = 1.0 - Unit();
        const double v = Unit();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[static_cast<std::size_t>(Int(0, static_cast<int>(items.size()) - 1))];
    }
    std::string Digits(int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out.push_back(static_cast<char>('0' + Int(0, 9)));
        return out;
    }

private:
    std::mt19937_64 engine_;
};

}  // namespace tescaro::samples
