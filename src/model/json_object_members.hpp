// SPDX-License-Identifier: MIT
// The members of a JSON object while a reader builds it: in the order their
// names first appear, a repeated name's later value in the first one's place,
// found without a scan of the members before it. For the file readers only
// (the structure file and the materials file); it needs the full JSON header.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::detail {

/// Deepest nesting of lists and objects that the file readers accept: a
/// document with this many containers one inside the other reads, one more is
/// refused before anything deeper is built.
inline constexpr std::size_t JSON_MAX_DEPTH = 512;

/// The 128-bit key of SipHash: two little-endian words.
struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

/// SipHash-c-d of `bytes` under `key`: `C` compression rounds per 8-byte
/// word, `D` finalisation rounds. Instantiated for 1-3 (the member index's
/// hash) and 2-4 (the function's standard form, whose published values check
/// the shared code).
template <int C, int D>
std::uint64_t sip_hash(std::string_view bytes, const SipKey& key);

class JsonObjectMembers {
public:
    /// The value of member `key`, to be assigned: a new member at the end,
    /// or a repeated name's first place, whose old value the caller replaces.
    /// The reference holds until the next call of `slot`.
    nlohmann::ordered_json& slot(std::string key);

    /// The object, its members in the order their names first appeared;
    /// this list is left empty.
    nlohmann::ordered_json take();

    /// The hash the index probes with for `name`: SipHash-1-3 of its bytes
    /// under `key`. Which names share a probe sequence depends on the key,
    /// and the key of a process is drawn afresh in each run, so no file can
    /// hold names chosen to collide (as it can for std::hash, which is the
    /// same in every run and whose collisions are easy to construct).
    static std::uint64_t index_hash(std::string_view name, const SipKey& key);
    /// The key of this process, drawn once.
    static const SipKey& process_key();

private:
    std::vector<std::pair<std::string, nlohmann::ordered_json>> members_;
    std::vector<std::uint64_t> hashes_; ///< index_hash of each member's name
    std::vector<std::size_t> slots_; ///< 0 for a free slot, else member position + 1; a power of two long

    void grow();
};

} // namespace quorvane::detail
