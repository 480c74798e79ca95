#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kestrel::bench {

// The largest block the dialog accepts: 0x31FFFFF bytes ("50 MiB").
inline constexpr std::size_t kLargeBlock = 0x31FFFFF;

enum class Shape { kRandom, kZeros, kText, kMixed };
std::string ShapeName(Shape shape);

// size bytes of the shape, the same on every run. Mixed cycles through stretches of random bytes, zeros,
// text and code-like bytes.
std::vector<std::uint8_t> MakeData(Shape shape, std::size_t size);

// The mixed 50 MiB block, built once.
const std::vector<std::uint8_t>& LargeMixedBlock();

// A file of the bytes, under the temporary directory, written when it is made and removed when it goes.
class BenchFile {
  public:
    BenchFile(const std::string& name, std::span<const std::uint8_t> bytes);
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;
    ~BenchFile();
    std::string path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace kestrel::bench
