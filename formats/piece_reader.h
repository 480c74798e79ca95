#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/byte_view.h"
#include "formats/byte_source.h"

namespace kestrel::formats {

// Headers and tables read as bounded pieces through a few cached windows, so that a reader walking a table
// while it looks up names in another reads each part of the file about once.
class PieceReader {
  public:
    // The largest piece one call returns.
    static constexpr std::uint64_t kMaxPiece = 64 * 1024;

    explicit PieceReader(ByteSource& source);

    std::uint64_t size() const { return size_; }
    // The bytes of [offset, offset + length) that lie in the file, at most kMaxPiece of them. The view is
    // valid until the next call.
    ByteView Read(std::uint64_t offset, std::uint64_t length);
    // A read delivered fewer bytes than the file held when it was opened.
    bool failed() const { return failed_; }

  private:
    struct Window {
        std::vector<std::uint8_t> bytes;
        std::uint64_t offset = 0;
        std::uint64_t lastUse = 0;
    };
    static constexpr std::size_t kWindows = 4;

    ByteSource& source_;
    std::uint64_t size_;
    std::array<Window, kWindows> windows_;
    std::uint64_t clock_ = 0;
    bool failed_ = false;
};

}  // namespace kestrel::formats
