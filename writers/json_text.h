#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::writers {

// JSON written as text while it is made, with no tree in between: the same bytes as nlohmann::json's
// dump(-1, ' ', false, error_handler_t::replace) gives for the tree of the same calls (keys in the order they
// are written, doubles by its shortest round-trip form, NaN and infinities as null, text that is not UTF-8
// with each malformed sequence as U+FFFD). Commas are placed by the writer; keys are the caller's own words
// (printable ASCII, nothing to escape).
class JsonText {
  public:
    explicit JsonText(std::string& out) : out_(out) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The key of the value written next.
    JsonText& Key(std::string_view key);

    void String(std::string_view text);
    void Unsigned(std::uint64_t value);
    void Signed(std::int64_t value);
    void Double(double value);
    void Bool(bool value);
    void Null();
    // A value, or null when absent.
    void Optional(const std::optional<std::uint64_t>& value);
    void Optional(const std::optional<double>& value);

  private:
    void Separate();
    void Open(char bracket);   // a value begins: the comma before it, the bracket
    void Close(char bracket);  // a value ends: the next one needs a comma

    std::string& out_;
    bool comma_ = false;  // a value stands before the next one at this level
};

}  // namespace kestrel::writers
