/*
 * Looks up one field of a JSON value and converts it only after checking its type, so that a wrong
 * type yields an empty result rather than an exception. The readers share one lookup, which gives
 * null both for a missing key and for a value that is not an object.
 */
#include "report/record_fields.h"

namespace kestrel::report {
namespace {

const nlohmann::json* Field(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::string TextField(const nlohmann::json& object, const char* key) {
    const nlohmann::json* field = Field(object, key);
    return field != nullptr && field->is_string() ? field->get<std::string>() : std::string();
}

std::optional<std::uint64_t> CountField(const nlohmann::json& object, const char* key) {
    const nlohmann::json* field = Field(object, key);
    if (field != nullptr && field->is_number_unsigned()) {
        return field->get<std::uint64_t>();
    }
    // A number stored as signed also counts when it is not negative: 5 reads as 5, -1 as absent.
    if (field != nullptr && field->is_number_integer() && field->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(field->get<std::int64_t>());
    }
    return std::nullopt;
}

std::optional<double> RealField(const nlohmann::json& object, const char* key) {
    const nlohmann::json* field = Field(object, key);
    if (field == nullptr || !field->is_number()) {
        return std::nullopt;
    }
    return field->get<double>();
}

const nlohmann::json& ArrayField(const nlohmann::json& object, const char* key) {
    // Static because a reference to it is returned; a found array is returned by reference into
    // the object instead.
    static const nlohmann::json empty = nlohmann::json::array();
    const nlohmann::json* field = Field(object, key);
    return field != nullptr && field->is_array() ? *field : empty;
}

}  // namespace kestrel::report
