/*
 * Formats the rows of a deep scan as text or JSON and passes them through one buffer to the
 * stream. Begin writes the text heading straight to the stream, so it must come before the first
 * Take. Format builds a row that does not depend on order; Take then adds what does, the row
 * number or the comma between elements. Finish completes the object and empties the buffer. The
 * first failed write sets failed_ for good, and from then on nothing more reaches the stream.
 */
#include "cli/deep_output.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>

#include "cli/json_output.h"
#include "cli/text_output.h"

namespace kestrel {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

// "%08X", without printf's locale and format parsing.
char* WriteHex32(char* at, std::uint32_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    // Highest four bits first, so leading zeros are kept: 0x1A2B becomes 00001A2B.
    for (int shift = 28; shift >= 0; shift -= 4) {
        *at++ = kDigits[(value >> shift) & 15u];
    }
    return at;
}

char* WriteText(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

}  // namespace

std::size_t FormatDeepTextRow(std::uint32_t address, std::uint32_t length, double entropy, char* text) {
    char* at = WriteHex32(text, address);
    *at++ = '\t';
    at = WriteHex32(at, length);
    *at++ = '\t';
    // Fixed notation with a precision is printf's "%f" in the C locale, digit for digit.
    at =
        std::to_chars(at, text + DeepReportSink::kTextCapacity - 1, entropy, std::chars_format::fixed, 6).ptr;
    *at++ = '\n';
    // No terminating null is written; the returned length alone marks the end of the row.
    return static_cast<std::size_t>(at - text);
}

std::size_t FormatDeepJsonRow(std::uint32_t address, std::uint32_t length, double entropy, char* text) {
    char* const end = text + DeepReportSink::kTextCapacity;
    char* at = WriteText(text, "{\"address\":");
    at = std::to_chars(at, end, address).ptr;
    at = WriteText(at, ",\"length\":");
    at = std::to_chars(at, end, length).ptr;
    at = WriteText(at, ",\"entropy\":");
    // What the JSON library writes for a double: its own shortest digits that read back the same, or null.
    if (std::isfinite(entropy)) {
        std::array<char, 64> digits;
        // The library returns the end of the digits and adds no terminator, so the length comes
        // from the pointers.
        const char* const last =
            nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), entropy);
        at = WriteText(at, std::string_view(digits.data(), static_cast<std::size_t>(last - digits.data())));
    } else {
        at = WriteText(at, "null");
    }
    *at++ = '}';
    return static_cast<std::size_t>(at - text);
}

DeepOutput::DeepOutput(std::ostream& out, bool json, const EntropyStatus& status)
    : out_(out), json_(json), status_(status), buffer_(kBufferBytes) {}

void DeepOutput::Begin(std::uint32_t address, std::uint32_t length) {
    if (!json_) {
        WriteDeepHeader(out_, address, length);
    }
}

// Reads only json_, which is fixed at construction, so threads can format rows at the same time.
std::size_t DeepOutput::Format(std::uint32_t address, std::uint32_t length, double entropy,
                               char* text) const {
    return json_ ? FormatDeepJsonRow(address, length, entropy, text)
                 : FormatDeepTextRow(address, length, entropy, text);
}

// Expects exactly one row per call, since each call adds one number or comma. Results of the
// earlier writes can be ignored: failed_ stays set, so the last Write reports them too.
bool DeepOutput::Take(std::string_view text) {
    if (json_) {
        if (!headWritten_) {
            WriteJsonHead();
        } else {
            Write(",");
        }
        return Write(text);
    }
    // A 32-bit number needs at most 11 characters, which leaves room for the tab.
    char number[16];
    char* const end = std::to_chars(number, number + sizeof number, nextNumber_++).ptr;
    *end = '\t';
    Write(std::string_view(number, static_cast<std::size_t>(end + 1 - number)));
    return Write(text);
}

bool DeepOutput::Finish(const std::vector<std::int32_t>& progress) {
    if (json_) {
        if (!headWritten_) {
            WriteJsonHead();
        }
        Write("],\"progress\":");
        Write(nlohmann::json(progress).dump());
        Write("}\n");
    }
    return Flush();
}

void DeepOutput::WriteJsonHead() {
    headWritten_ = true;
    Write("{\"status\":" + nlohmann::json(std::string(StatusName(status_))).dump() + ",\"results\":[");
}

bool DeepOutput::Write(std::string_view text) {
    if (buffer_.size() - used_ < text.size() && !Flush()) {
        return false;
    }
    // The buffer is empty here, because a text this large cannot pass the test above without a
    // flush; writing it directly therefore keeps the order.
    if (text.size() > buffer_.size()) {
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        failed_ = failed_ || !out_;
        return !failed_;
    }
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
    return !failed_;
}

bool DeepOutput::Flush() {
    if (!failed_ && used_ != 0) {
        out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
        failed_ = !out_;
    }
    used_ = 0;
    return !failed_;
}

}  // namespace kestrel
