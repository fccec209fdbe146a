// SPDX-License-Identifier: MIT
#include "model/json_object_members.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>

namespace quorvane::detail {

namespace {

/// The finaliser of splitmix64: a bijection of 64-bit words in which every
/// input bit changes about half of the output bits.
std::uint64_t mix64(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

/// The four words of SipHash's state.
struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round()
    {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    template <int Rounds>
    void absorb(std::uint64_t m)
    {
        v3 ^= m;
        for (int r = 0; r < Rounds; ++r)
            round();
        v0 ^= m;
    }
};

/// Bytes [p, p + n) (n <= 8) as a little-endian word, whatever the machine's order.
std::uint64_t load_le(const unsigned char* p, std::size_t n)
{
    std::uint64_t w = 0;
    for (std::size_t i = n; i-- > 0;)
        w = (w << 8) | p[i];
    return w;
}

} // namespace

template <int C, int D>
std::uint64_t sip_hash(std::string_view bytes, const SipKey& key)
{
    // The state starts from the key and four constants (the words of
    // "somepseudorandomlygeneratedbytes"); each full word of the message is
    // absorbed with C rounds, then the last 0 to 7 bytes with the length's low
    // byte on top; D rounds after marking v2 give the hash.
    SipState s { key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
        key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL };
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::size_t full = n - n % 8;
    for (std::size_t i = 0; i < full; i += 8)
        s.absorb<C>(load_le(p + i, 8));
    s.absorb<C>(load_le(p + full, n - full) | (static_cast<std::uint64_t>(n & 0xff) << 56));
    s.v2 ^= 0xff;
    for (int r = 0; r < D; ++r)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

template std::uint64_t sip_hash<1, 3>(std::string_view, const SipKey&);
template std::uint64_t sip_hash<2, 4>(std::string_view, const SipKey&);

const SipKey& JsonObjectMembers::process_key()
{
    static const SipKey key = [] {
        std::random_device rd;
        const auto word = [&rd] {
            return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
        };
        SipKey k { word(), word() };
        // A random device may be a fixed sequence on some platforms: the
        // clock and a (randomised) address still differ between runs.
        k.k0 ^=
            mix64(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        k.k1 ^= mix64(reinterpret_cast<std::uintptr_t>(&rd));
        return k;
    }();
    return key;
}

std::uint64_t JsonObjectMembers::index_hash(std::string_view name, const SipKey& key)
{
    return sip_hash<1, 3>(name, key);
}

// The index is an open-addressing table of member positions (linear probing,
// at most half full): it holds no copy of a name and allocates nothing per
// member, so an object of 100 000 keys reads in linear time. It probes with
// index_hash, keyed by the process: on std::hash, or on any fixed mix of it,
// names chosen to share its value (or its low bits) would all fall into one
// run of slots, and each further name would scan that run.
nlohmann::ordered_json& JsonObjectMembers::slot(std::string key)
{
    const std::uint64_t hash = index_hash(key, process_key());
    if (2 * (members_.size() + 1) > slots_.size())
        grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
        const std::size_t m = slots_[i] - 1;
        if (hashes_[m] == hash && members_[m].first == key)
            return members_[m].second;
    }
    slots_[i] = members_.size() + 1;
    hashes_.push_back(hash);
    members_.emplace_back(std::move(key), nlohmann::ordered_json());
    return members_.back().second;
}

nlohmann::ordered_json JsonObjectMembers::take()
{
    nlohmann::ordered_json obj = nlohmann::ordered_json::object();
    // The ordered object's storage is a plain vector of members: filled
    // directly, since its own insertion looks each name up by a scan, and
    // reserved first, since its growth copies each value whole.
    auto& storage = static_cast<nlohmann::ordered_json::object_t::Container&>(
        obj.get_ref<nlohmann::ordered_json::object_t&>());
    storage.reserve(members_.size());
    for (auto& [key, value] : members_)
        storage.emplace_back(std::move(key), std::move(value));
    members_.clear();
    hashes_.clear();
    slots_.clear();
    return obj;
}

void JsonObjectMembers::grow()
{
    std::vector<std::size_t> slots(std::max<std::size_t>(16, 2 * slots_.size()), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t m = 0; m < members_.size(); ++m) {
        std::size_t i = static_cast<std::size_t>(hashes_[m]) & mask;
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = m + 1;
    }
    slots_ = std::move(slots);
}

} // namespace quorvane::detail
