// SPDX-License-Identifier: MIT
// An open JSON value (the request's `extensions`, the photoresponse maps of a
// result) held behind a pointer, so the records that carry one need only
// <nlohmann/json_fwd.hpp>. Copies are deep; a default value is an empty
// object. Code that reads or writes the value includes <nlohmann/json.hpp>
// and works on `*value` (or `value->...`).
//
//   sim.extensions["material_notes"] = nlohmann::ordered_json::array({ "note" });
//   for (auto& [key, entry] : sim.extensions->items()) ...
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <memory>
#include <string_view>

namespace quorvane {

class JsonValue {
public:
    JsonValue(); ///< an empty object
    JsonValue(const nlohmann::ordered_json& value); // NOLINT: implicit on purpose, like the value it holds
    JsonValue(nlohmann::ordered_json&& value); // NOLINT
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    nlohmann::ordered_json& operator*() { return *value_; }
    const nlohmann::ordered_json& operator*() const { return *value_; }
    nlohmann::ordered_json* operator->() { return value_.get(); }
    const nlohmann::ordered_json* operator->() const { return value_.get(); }

    /// The entry under `key` of an object (created when absent, as for the value itself).
    nlohmann::ordered_json& operator[](std::string_view key);
    /// The entry under `key` of an object; a null value when there is none.
    const nlohmann::ordered_json& operator[](std::string_view key) const;
    bool is_object() const;
    bool empty() const;
    std::size_t size() const;
    /// True for an object that holds `key`.
    bool contains(std::string_view key) const;

    /// Same value, key order included.
    bool operator==(const JsonValue& other) const;

private:
    std::unique_ptr<nlohmann::ordered_json> value_;
};

} // namespace quorvane
