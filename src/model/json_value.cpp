// SPDX-License-Identifier: MIT
#include "model/json_value.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace quorvane {

JsonValue::JsonValue()
    : value_(std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::object()))
{
}

JsonValue::JsonValue(const nlohmann::ordered_json& value)
    : value_(std::make_unique<nlohmann::ordered_json>(value))
{
}

JsonValue::JsonValue(nlohmann::ordered_json&& value)
    : value_(std::make_unique<nlohmann::ordered_json>(std::move(value)))
{
}

JsonValue::JsonValue(const JsonValue& other)
    : value_(std::make_unique<nlohmann::ordered_json>(*other))
{
}

// A moved-from value stays usable: it holds an empty object again.
JsonValue::JsonValue(JsonValue&& other) noexcept
    : value_(std::exchange(
        other.value_, std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::object())))
{
}

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    if (this != &other)
        *value_ = *other;
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept
{
    std::swap(value_, other.value_);
    return *this;
}

JsonValue::~JsonValue() = default;

nlohmann::ordered_json& JsonValue::operator[](std::string_view key)
{
    return (*value_)[std::string(key)];
}

const nlohmann::ordered_json& JsonValue::operator[](std::string_view key) const
{
    static const nlohmann::ordered_json null_value;
    if (!value_->is_object())
        return null_value;
    const auto it = value_->find(std::string(key));
    return it == value_->end() ? null_value : *it;
}

bool JsonValue::is_object() const
{
    return value_->is_object();
}

std::size_t JsonValue::size() const
{
    return value_->size();
}

bool JsonValue::contains(std::string_view key) const
{
    return value_->is_object() && value_->contains(std::string(key));
}

bool JsonValue::empty() const
{
    return value_->empty();
}

bool JsonValue::operator==(const JsonValue& other) const
{
    return *value_ == *other;
}

} // namespace quorvane
