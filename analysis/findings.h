#pragma once

// Findings: every high-entropy stretch of a file, once, with whether the format says it is meant to look so,
// and the file's headline built from them (README.md, "Findings").

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/stats/verdict.h"

namespace kestrel::analysis {

struct FileAnalysis;

// One stretch of the file judged compressed or random: a region, a gap, an overlay or a stretch inside a
// region.
struct Finding {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    stats::Verdict verdict = stats::Verdict::kRandom;  // compressed or random
    bool expected = false;  // the format or the content says these bytes are meant to look so
    // The region it lies in: ".text", "overlay", "gap after .bss"; names, here and in `why`, are the bytes
    // the file holds, as in formats::Region.
    std::string what;
    std::string why;       // one sentence
    std::string headline;  // its start alone, as the file's reasons give it: "64.0 KiB of ... at 0x24F30"
};

// Bytes that a reader of embedded content identified (an image, a font, a compressed stream, a table known by
// its values): a finding that they cover but for stretches shorter than the evidence length is expected, for
// the reason of the content that covers most of it.
struct IdentifiedContent {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::string what;  // "PNG image"
    std::string why;   // "a PNG image's pixels are deflate-compressed"
};

// The findings of an analysed file, in file order. Each stretch is listed once, however many regions
// overlap it: of regions that overlap, the longest is kept. A region cut into stretches gives its
// high-entropy stretches, one that is not gives itself. Program segments and load commands, which contain
// other regions, give none.
std::vector<Finding> FindFindings(const FileAnalysis& analysis,
                                  std::span<const IdentifiedContent> identified = {});

// Certificates shaped as their format's signature are judged as such: one judged compressed or random
// becomes data, its first reason naming the signature, the statistics' reasons after it.
void JudgeSignatures(FileAnalysis& analysis);

// The file's judgement with unexpected findings first: the verdict of the largest one and a reason per
// finding ("64.0 KiB of random-looking bytes appended at 0x24F30"), then the file as a whole. Without
// unexpected findings the file's own verdict stands, and the last reason says so.
stats::Judgement Headline(const stats::Judgement& file, std::span<const Finding> findings);

// "512 B", "1.5 KiB", "3.2 GiB": sizes as a person reads them.
std::string HumanSize(std::uint64_t bytes);

}  // namespace kestrel::analysis
