// SPDX-License-Identifier: MIT
#include "model/json_object_members.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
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

} // namespace

std::uint64_t JsonObjectMembers::process_seed()
{
    static const std::uint64_t seed = [] {
        std::random_device rd;
        std::uint64_t s = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
        // A random device may be a fixed sequence on some platforms: the
        // clock and a (randomised) address still differ between runs.
        s ^= mix64(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        s ^= mix64(reinterpret_cast<std::uintptr_t>(&rd));
        return s;
    }();
    return seed;
}

std::uint64_t JsonObjectMembers::index_hash(std::string_view key, std::uint64_t seed)
{
    const std::uint64_t h = std::hash<std::string_view> {}(key);
    return mix64(mix64(h ^ seed) + seed);
}

// The index is an open-addressing table of member positions (linear probing,
// at most half full): it holds no copy of a name and allocates nothing per
// member, so an object of 100 000 keys reads in linear time. It probes with
// the seeded index_hash: on the plain std::hash, names chosen to share its
// low bits would all fall into one run of slots, and each further name would
// scan that run.
nlohmann::ordered_json& JsonObjectMembers::slot(std::string key)
{
    const std::uint64_t hash = index_hash(key, process_seed());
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
