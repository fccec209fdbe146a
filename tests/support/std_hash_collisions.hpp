// SPDX-License-Identifier: MIT
// Member names for the file readers' benchmarks and tests: names that all
// share one value of the standard library's string hash, as a crafted file
// would hold them, and random names of the same length to compare with.
//
// libstdc++ hashes a string on 64-bit targets with a Murmur-style function:
// h = seed ^ (len * M); for each 8-byte little-endian word w,
// h = (h ^ mix(w)) * M with mix(w) = shift(w * M) * M, shift(v) = v ^ (v >> 47);
// the trailing bytes likewise; then a final shift and multiply. Every step
// after the words is a bijection of h, and so is mix, so for any first word
// the second word that brings h to a chosen value follows by running the
// steps backwards. The names are 16 bytes: a free first word, the second one
// computed, kept when all of its bytes are printable. The names are checked
// against std::hash itself: with another standard library they do not
// collide, and the callers say so instead of timing or testing them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::fixtures {

namespace murmur {

inline constexpr std::uint64_t MURMUR_MUL = 0xc6a4a7935bd1e995ULL;
inline constexpr std::uint64_t STRING_HASH_SEED = 0xc70f6907ULL;

inline std::uint64_t shift47(std::uint64_t v)
{
    return v ^ (v >> 47); // its own inverse: 2 * 47 > 64
}

/// The multiplicative inverse modulo 2^64 of an odd number (Newton's iteration).
inline constexpr std::uint64_t inverse_mod_2_64(std::uint64_t m)
{
    std::uint64_t x = m; // correct to 3 bits; each step doubles them
    for (int i = 0; i < 5; ++i)
        x *= 2 - m * x;
    return x;
}

/// Printable ASCII without the two characters a JSON string escapes.
inline bool name_byte(unsigned char c)
{
    return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\';
}

inline std::uint64_t word_of(const char* p)
{
    std::array<unsigned char, 8> b {};
    std::memcpy(b.data(), p, 8);
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i)
        w = (w << 8) | b[static_cast<std::size_t>(i)];
    return w;
}

inline void put_word(char* p, std::uint64_t w)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<char>((w >> (8 * i)) & 0xff);
}

/// The state after the two words of a 16-byte name, before the final steps.
inline std::uint64_t state_after(std::uint64_t w1, std::uint64_t w2)
{
    const auto mix = [](std::uint64_t w) {
        return shift47(w * MURMUR_MUL) * MURMUR_MUL;
    };
    std::uint64_t h = STRING_HASH_SEED ^ (16 * MURMUR_MUL);
    h = (h ^ mix(w1)) * MURMUR_MUL;
    return (h ^ mix(w2)) * MURMUR_MUL;
}

} // namespace murmur

/// `count` distinct names of 16 printable bytes whose std::hash values are all
/// equal; empty when this standard library's string hash is another function.
inline std::vector<std::string> names_sharing_one_std_hash(std::size_t count)
{
    using namespace murmur;
    constexpr std::uint64_t inv = inverse_mod_2_64(MURMUR_MUL);
    static_assert(inv * MURMUR_MUL == 1);
    const std::uint64_t target = state_after(word_of("collide_"), word_of("target__"));
    std::vector<std::string> names;
    names.reserve(count);
    std::set<std::uint64_t> prefixes; // first words without their last byte, each used once
    std::mt19937_64 rng(20261227);
    while (names.size() < count) {
        // Seven random printable bytes, then every printable eighth byte: for
        // each first word, the second word that brings the state to the target.
        std::uint64_t prefix = 0;
        for (int i = 0; i < 7; ++i) {
            unsigned char c = 0;
            do
                c = static_cast<unsigned char>(0x20 + rng() % 95);
            while (!name_byte(c));
            prefix |= static_cast<std::uint64_t>(c) << (8 * i);
        }
        if (!prefixes.insert(prefix).second)
            continue;
        for (unsigned last = 0x20; last <= 0x7e && names.size() < count; ++last) {
            if (!name_byte(static_cast<unsigned char>(last)))
                continue;
            const std::uint64_t w1 = prefix | (static_cast<std::uint64_t>(last) << 56);
            std::uint64_t h = STRING_HASH_SEED ^ (16 * MURMUR_MUL);
            h = (h ^ shift47(w1 * MURMUR_MUL) * MURMUR_MUL) * MURMUR_MUL;
            // (h ^ mix(w2)) * M == target, and mix runs backwards.
            const std::uint64_t w2 = shift47(((target * inv) ^ h) * inv) * inv;
            bool printable = true;
            for (int i = 0; i < 8 && printable; ++i)
                printable = name_byte(static_cast<unsigned char>((w2 >> (8 * i)) & 0xff));
            if (!printable)
                continue;
            std::string name(16, ' ');
            put_word(name.data(), w1);
            put_word(name.data() + 8, w2);
            names.push_back(std::move(name));
        }
    }
    if (names.empty())
        return names;
    const std::size_t first = std::hash<std::string_view> {}(names.front());
    for (const auto& n : names)
        if (std::hash<std::string_view> {}(n) != first)
            return {};
    return names;
}

/// `count` distinct random names of 16 printable bytes (the same alphabet).
inline std::vector<std::string> random_names(std::size_t count)
{
    std::vector<std::string> names;
    names.reserve(count);
    std::set<std::string> seen;
    std::mt19937_64 rng(1227);
    while (names.size() < count) {
        std::string name(16, ' ');
        for (char& c : name) {
            do
                c = static_cast<char>(0x20 + rng() % 95);
            while (!murmur::name_byte(static_cast<unsigned char>(c)));
        }
        if (seen.insert(name).second)
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace quorvane::fixtures
