// kestrel-cli deep's rows, made without printf and the JSON tree, against the texts those make; and the
// output's stop at a failed write.
#include "cli/deep_output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace kestrel {
namespace {

std::vector<double> Entropies() {
    std::vector<double> values = {0.0,
                                  8.0,
                                  1.0,
                                  1.5849625007211563,
                                  4.0000005,
                                  5e-7,
                                  4.9999995e-7,
                                  1e-7,
                                  7.999999999999999,
                                  7.9999995,
                                  0.1,
                                  2.5e-10,
                                  std::nextafter(8.0, 0.0)};
    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        // Uniform in [0, 8], and a spread of magnitudes down to the windows' smallest entropies.
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), -50));
        values.push_back(
            std::ldexp(static_cast<double>(random() >> 11), -53 - static_cast<int>(random() % 30)));
    }
    return values;
}

TEST(DeepOutput, RowsAreTheTextsOfPrintfAndOfTheJsonLibrary) {
    std::mt19937 engine(12);
    const auto random = [&] { return static_cast<std::uint32_t>(engine()); };
    char text[DeepReportSink::kTextCapacity];
    for (const double entropy : Entropies()) {
        const std::uint32_t address = random();
        const std::uint32_t length = random() % 3 == 0 ? random() : random() % 0x1000u;
        char expected[128];
        std::snprintf(expected, sizeof expected, "%08X\t%08X\t%f\n", static_cast<unsigned>(address),
                      static_cast<unsigned>(length), entropy);
        ASSERT_EQ(std::string(text, FormatDeepTextRow(address, length, entropy, text)), expected);
        const nlohmann::ordered_json row = {{"address", address}, {"length", length}, {"entropy", entropy}};
        ASSERT_EQ(std::string(text, FormatDeepJsonRow(address, length, entropy, text)), row.dump());
    }
}

// A stream that takes at most room characters and fails from then on, as a full disk does.
class FullDevice : public std::streambuf {
  public:
    explicit FullDevice(std::size_t room) : room_(room) {}
    std::size_t taken = 0;

  protected:
    std::streamsize xsputn(const char*, std::streamsize count) override {
        const auto size = static_cast<std::size_t>(count);
        if (taken + size > room_) {
            return 0;
        }
        taken += size;
        return count;
    }
    int_type overflow(int_type c) override { return xsputn(nullptr, 1) == 1 ? c : traits_type::eof(); }

  private:
    std::size_t room_;
};

TEST(DeepOutput, RefusesTheRowsAfterAWriteFails) {
    for (const bool json : {false, true}) {
        FullDevice device(1000);
        std::ostream out(&device);
        const EntropyStatus status = kEntropyOk;
        DeepOutput output(out, json, status);
        output.Begin(0, 0x100000);
        char text[DeepReportSink::kTextCapacity];
        const std::size_t size = output.Format(0x401000, 0x10, 3.5, text);
        // The rows wait in the buffer until it is full, and the first write of it fails.
        std::size_t taken = 0;
        while (output.Take(std::string_view(text, size))) {
            ++taken;
            ASSERT_LT(taken, std::size_t{1} << 20) << "a failed write did not stop the rows";
        }
        EXPECT_GT(taken, 1000u);
        EXPECT_FALSE(output.Take(std::string_view(text, size)));
        EXPECT_FALSE(output.Finish({10, 20}));
    }
}

}  // namespace
}  // namespace kestrel
