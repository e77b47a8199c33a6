// Frame bytes for the ring tests: `length` bytes counting up from `seed`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> payload(size_t length, uint8_t seed) {
    std::vector<uint8_t> f(length);
    for (size_t i = 0; i < length; ++i)
        f[i] = static_cast<uint8_t>(seed + i);
    return f;
}
