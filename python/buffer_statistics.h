#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrel::python {

// The statistics of bytes in memory, judged as the one region of a raw file holding them, as JSON text:
// "entropy", then the keys that region's record has in kestrel-cli map --json ("verdict", "reasons",
// "statistics", and "segments", offsets from the first byte, when asked for). Absent once cancel (when given)
// stopped it.
std::optional<std::string> BufferStatisticsText(std::span<const std::uint8_t> bytes, bool segments,
                                                const std::atomic<bool>* cancel = nullptr);

}  // namespace kestrel::python
