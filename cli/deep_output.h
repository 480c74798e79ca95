#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

#include "core/entropy_status.h"
#include "core/scan/deep_scan.h"

namespace kestrel {

// One row of kestrel-cli deep's output without its number: "%08X\t%08X\t%f\n" of the window's address,
// length and entropy, as the results window shows it. text holds DeepReportSink::kTextCapacity characters.
std::size_t FormatDeepTextRow(std::uint32_t address, std::uint32_t length, double entropy, char* text);
// One element of the --json "results": {"address":A,"length":L,"entropy":E}, E written as the JSON library
// writes a double (so that it reads back as the same double).
std::size_t FormatDeepJsonRow(std::uint32_t address, std::uint32_t length, double entropy, char* text);

// kestrel-cli deep's output, written while the scan runs: the scan's threads make the rows, and they go to
// the stream as they arrive, through a buffer of 1 MiB, so that memory stays the same however many rows
// there are. A write that fails stops the scan at once.
class DeepOutput final : public DeepReportSink {
  public:
    // json: the --json object, whose head names status as it is when the first row comes (a source reports
    // nothing before its block check has set it) or, with no row, when the scan has ended.
    DeepOutput(std::ostream& out, bool json, const EntropyStatus& status);

    // Before the scan: the text output's title and column headings.
    void Begin(std::uint32_t address, std::uint32_t length);
    std::size_t Format(std::uint32_t address, std::uint32_t length, double entropy,
                       char* text) const override;
    bool Take(std::string_view text) override;
    // After the scan: the rest of the JSON object, with the progress calls. False when a write failed.
    bool Finish(const std::vector<std::int32_t>& progress);

  private:
    bool Write(std::string_view text);
    bool Flush();
    void WriteJsonHead();

    std::ostream& out_;
    bool json_;
    const EntropyStatus& status_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
    std::int32_t nextNumber_ = 1;
    bool headWritten_ = false;
};

}  // namespace kestrel
