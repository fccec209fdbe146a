// SPDX-License-Identifier: MIT
// The keyed hash of the file readers' member index, against published and
// independently computed values, and the index on names that share one
// std::hash value.
#include "model/json_object_members.hpp"
#include "model/materials_db_internal.hpp"
#include "support/std_hash_collisions.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace quorvane;

namespace {

/// The bytes 0, 1, ..., n - 1.
std::string counting_bytes(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i);
    return s;
}

std::uint64_t sip24(std::string_view bytes, const detail::SipKey& key)
{
    return detail::sip_hash<2, 4>(bytes, key);
}

std::uint64_t sip13(std::string_view bytes, const detail::SipKey& key)
{
    return detail::sip_hash<1, 3>(bytes, key);
}

struct Vector {
    std::size_t length; ///< message: the bytes 0 .. length - 1
    std::uint64_t hash;
};

} // namespace

// SipHash-2-4 under the key 00 01 .. 0f, as its authors publish it (the
// paper's worked example is the 15-byte message). 1-3 shares all of the code
// but the two round counts.
TEST(SipHash, PublishedValuesOfSipHash24)
{
    const detail::SipKey key { 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL };
    const std::vector<Vector> vectors = {
        { 0, 0x726fdb47dd0e0e31ULL },
        { 1, 0x74f839c593dc67fdULL },
        { 15, 0xa129ca6149be45e5ULL },
    };
    for (const auto& [length, hash] : vectors)
        EXPECT_EQ(sip24(counting_bytes(length), key), hash) << length << " bytes";
}

// SipHash-1-3 under the zero key: values computed with an independent
// implementation of the algorithm. The lengths cover a short tail, whole
// words without a tail, and words followed by a tail.
TEST(SipHash, SipHash13MatchesAnIndependentImplementation)
{
    const std::vector<Vector> vectors = {
        { 1, 0x68a914128e01e473ULL },
        { 7, 0x2f098ab0c751325aULL },
        { 8, 0xead411e67ebe2eeaULL },
        { 9, 0x75927f9d95124362ULL },
        { 15, 0xf30eb725bb91c9eaULL },
        { 16, 0x8972188433a5c5b7ULL },
        { 23, 0x37332b1389daa4ffULL },
    };
    for (const auto& [length, hash] : vectors)
        EXPECT_EQ(sip13(counting_bytes(length), {}), hash) << length << " bytes";
    EXPECT_EQ(sip13("quorvane", {}), 0x8f6dd6508507c358ULL);
    EXPECT_EQ(sip13("Eg_eV", {}), 0x30df56ef199ddfdfULL);
}

// What broke: the index mixed its per-process seed into the value of
// std::hash, so names with one std::hash value (easy to build for the
// standard library's string hash) kept one value under every seed and all
// fell into one probe run: a file of 40 000 such names read in seconds. The
// index now hashes the bytes under a key of the process.
TEST(JsonObjectMembers, NamesSharingOneStdHashValueSpreadOverTheIndex)
{
    const std::vector<std::string> names = fixtures::names_sharing_one_std_hash(1000);
    if (names.empty())
        GTEST_SKIP() << "the names are built for the standard library's 64-bit string hash";
    ASSERT_EQ(names.size(), 1000u);
    ASSERT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const auto& n : names) {
        ASSERT_EQ(n.size(), 16u);
        ASSERT_EQ(std::hash<std::string_view> {}(n), std::hash<std::string_view> {}(names[0])) << n;
    }

    const auto spread = [&](const detail::SipKey& key, std::uint64_t mask) {
        std::set<std::uint64_t> seen;
        for (const auto& n : names)
            seen.insert(detail::JsonObjectMembers::index_hash(n, key) & mask);
        return seen.size();
    };
    // 1000 random values: all distinct in 64 bits; in 20 bits about half a
    // pair coincides, ten or more pairs with a chance below 1e-12.
    const auto& key = detail::JsonObjectMembers::process_key();
    EXPECT_EQ(spread(key, ~std::uint64_t { 0 }), names.size());
    EXPECT_GE(spread(key, (std::uint64_t { 1 } << 20) - 1), 990u);
    // Another key sends each name elsewhere, also a key one bit apart.
    for (const detail::SipKey other : { detail::SipKey { key.k0 ^ 1, key.k1 },
             detail::SipKey { key.k0, key.k1 ^ (std::uint64_t { 1 } << 63) } }) {
        std::size_t moved = 0;
        for (const auto& n : names)
            moved += detail::JsonObjectMembers::index_hash(n, key)
                != detail::JsonObjectMembers::index_hash(n, other);
        EXPECT_EQ(moved, names.size());
    }

    // Such names read as members in file order, a repeated one in its first place.
    std::string text = "{";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += "\"" + names[i] + "\": " + std::to_string(i) + ", ";
    text += "\"" + names[7] + "\": \"again\"}";
    const nlohmann::ordered_json v = detail::parse_materials_json(text, "t.json");
    ASSERT_EQ(v.size(), names.size());
    std::size_t i = 0;
    for (const auto& [k, value] : v.items()) {
        EXPECT_EQ(k, names[i]);
        if (i != 7) {
            EXPECT_EQ(value, i);
        }
        ++i;
    }
    EXPECT_EQ(v.at(names[7]), "again");
}
