/*
 * Checks how high-entropy regions turn into findings, expected or unexpected, and how findings
 * shape the verdict given for a file. The first tests build an analysis by hand with Analysed and
 * pass it to FindFindings and Headline, so the rules are tried without parsing a file. The later
 * ones plant payloads or signatures in real or built programs, run AnalyzeBytes or AnalyzeFile,
 * and compare the findings with the planted extents. Regions and their results are paired by index
 * throughout, so both lists have to keep one order.
 */
#include "analysis/findings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "analysis/analysis.h"
#include "core/stats/thresholds.h"
#include "tests/sources/pe_builder.h"
#include "tests/sources/shell_command.h"
#include "tests/sources/temp_dir.h"
#include "tests/stats/stats_fixtures.h"
#include "tests/stats/tool_output.h"
#include "writers/json_record.h"
#include "writers/text_table.h"

namespace kestrel::analysis {
namespace {

using formats::Region;
using formats::RegionKind;
using formats::SliceFormat;
using stats::Verdict;
namespace fixtures = stats::testing;

// One region together with the verdict to be pretended for it. The last three members have
// defaults, so a case can stop after the verdict; one that sets signatureShape has to fill flags
// and segments with {} first, as initialisation goes by position.
struct Planned {
    RegionKind kind;
    std::string name;
    std::uint64_t offset;
    std::uint64_t size;
    Verdict verdict;
    std::optional<std::uint64_t> flags = std::nullopt;
    std::optional<std::vector<stats::Segment>> segments = std::nullopt;
    bool signatureShape = false;
};

// An analysis as the pass would leave it: one slice of the format with these regions and verdicts.
FileAnalysis Analysed(SliceFormat format, const std::vector<Planned>& planned) {
    FileAnalysis analysis;
    // One MiB, larger than the end of the regions planned in these tests, the furthest of which
    // stops at 0x20000.
    analysis.map.size = 1 << 20;
    formats::Slice slice;
    slice.format = format;
    slice.size = analysis.map.size;
    for (const Planned& p : planned) {
        Region region;
        region.kind = p.kind;
        region.name = p.name;
        region.offset = p.offset;
        region.size = p.size;
        region.flags = p.flags;
        region.signatureShape = p.signatureShape;
        slice.regions.push_back(region);
        RegionResult result;
        // The length repeats the region's size because no bytes are counted here; a rule that
        // reads either one sees the same number.
        result.statistics.length = p.size;
        result.judgement.verdict = p.verdict;
        result.judgement.reasons = {"planned"};
        result.segments = p.segments;
        // Pushed in the same pass as the region, so index i means the same thing in slice.regions
        // and in analysis.regions. Skipping one of the two pushes would shift every later verdict
        // to the wrong region.
        analysis.regions.push_back(result);
    }
    analysis.map.slices.push_back(slice);
    return analysis;
}

// Every rule of the expected table, and its near misses, which are not expected.
TEST(Findings, ExpectedHighEntropyIsNamedByItsRule) {
    // The near misses change one thing about a case that is expected: .debug_info loses the 0x800
    // flag, a certificate loses its signature shape, .gnu.hash moves from ELF to PE. An expected
    // case gives in why a phrase its explanation must contain; the others leave it empty, since
    // they are checked against a fixed phrase.
    const struct {
        const char* name;
        SliceFormat format;
        Planned region;
        bool expected;
        const char* why;
    } cases[] = {
        {"SHF_COMPRESSED",
         SliceFormat::kElf64,
         {RegionKind::kSection, ".debug_info", 0x1000, 0x4000, Verdict::kCompressed, 0x800},
         true,
         "SHF_COMPRESSED"},
        {"debug info without the flag",
         SliceFormat::kElf64,
         {RegionKind::kSection, ".debug_info", 0x1000, 0x4000, Verdict::kCompressed, 0x0},
         false,
         ""},
        {".zdebug",
         SliceFormat::kElf32,
         {RegionKind::kSection, ".zdebug_line", 0x1000, 0x4000, Verdict::kCompressed},
         true,
         "zlib-compressed"},
        {".gnu_debugdata",
         SliceFormat::kElf64,
         {RegionKind::kSection, ".gnu_debugdata", 0x1000, 0x4000, Verdict::kRandom},
         true,
         "xz-compressed"},
        {".gnu.hash",
         SliceFormat::kElf64,
         {RegionKind::kSection, ".gnu.hash", 0x1000, 0x4000, Verdict::kRandom},
         true,
         "hash table"},
        {".hash",
         SliceFormat::kElf32,
         {RegionKind::kSection, ".hash", 0x1000, 0x4000, Verdict::kRandom},
         true,
         "hash table"},
        {"build id",
         SliceFormat::kElf64,
         {RegionKind::kSection, ".note.gnu.build-id", 0x1000, 0x4000, Verdict::kRandom},
         true,
         "build id"},
        {"PE certificate",
         SliceFormat::kPe32Plus,
         {RegionKind::kCertificate, "certificate table", 0x1000, 0x4000, Verdict::kCompressed, {}, {}, true},
         true,
         "PKCS#7"},
        {"PE certificate not shaped as a signature",
         SliceFormat::kPe32Plus,
         {RegionKind::kCertificate, "certificate table", 0x1000, 0x4000, Verdict::kCompressed},
         false,
         ""},
        {"Mach-O code signature",
         SliceFormat::kMachO64,
         {RegionKind::kCertificate, "code signature", 0x1000, 0x4000, Verdict::kCompressed, {}, {}, true},
         true,
         "code signature"},
        {"Mach-O code signature not shaped as one",
         SliceFormat::kMachO64,
         {RegionKind::kCertificate, "code signature", 0x1000, 0x4000, Verdict::kRandom},
         false,
         ""},
        {"a hash table's name in a PE image",
         SliceFormat::kPe32,
         {RegionKind::kSection, ".gnu.hash", 0x1000, 0x4000, Verdict::kRandom},
         false,
         ""},
        {"a random .rodata",
         SliceFormat::kElf64,
         {RegionKind::kSection, ".rodata", 0x1000, 0x4000, Verdict::kRandom},
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Finding> findings = FindFindings(Analysed(c.format, {c.region}));
        // An expected region still gives a finding. The rules change its expected mark and its
        // explanation, and do not drop it from the list.
        ASSERT_EQ(findings.size(), 1u);
        const Finding& f = findings[0];
        EXPECT_EQ(f.offset, c.region.offset);
        EXPECT_EQ(f.size, c.region.size);
        EXPECT_EQ(f.verdict, c.region.verdict);
        EXPECT_EQ(f.what, c.region.name);
        EXPECT_EQ(f.expected, c.expected);
        // The case's own why is searched for when the finding is expected. Otherwise the general
        // wording is, because an empty string would be found in any text and prove nothing.
        EXPECT_NE(f.why.find(c.expected ? c.why : "which nothing in the format says"), std::string::npos)
            << f.why;
    }
}

// Content identified inside the file (an image, a stream, a table) makes the findings it covers expected.
TEST(Findings, IdentifiedContentIsExpected) {
    // The region, and so the finding, runs from 0x1000 to 0x5000; the content ranges below are
    // placed against those two ends.
    const FileAnalysis analysis = Analysed(
        SliceFormat::kElf64, {{RegionKind::kSection, ".rodata", 0x1000, 0x4000, Verdict::kCompressed}});
    // Runs from 0x800 to 0x5800 and so covers the finding with room on both sides. The small one
    // covers 0x1000 to 0x1100 and leaves 0x3F00 bytes unexplained.
    const IdentifiedContent png{0x800, 0x5000, "PNG image", "its pixels are deflate-compressed"};
    const IdentifiedContent small{0x1000, 0x100, "PNG image", "its pixels are deflate-compressed"};
    EXPECT_TRUE(FindFindings(analysis, std::span(&png, 1)).at(0).expected);
    EXPECT_NE(FindFindings(analysis, std::span(&png, 1)).at(0).why.find("PNG image"), std::string::npos);
    EXPECT_FALSE(FindFindings(analysis, std::span(&small, 1)).at(0).expected);

    // Pieces of content that leave stretches shorter than the evidence length unexplained explain the
    // finding, named by the content covering most of it; a stretch of the evidence length left over does not.
    const std::uint64_t under = stats::kMinimumEvidenceLength - 1;
    // Leaves two stretches open: one byte less than the evidence length before the CRC table, and
    // hole bytes between the tables. The word table runs past 0x5000, so nothing stays open at the
    // end of the finding.
    const auto tables = [&](std::uint64_t hole) {
        return std::vector<IdentifiedContent>{{0x1000 + under, 0x800, "CRC table", "linear"},
                                              {0x1000 + under + 0x800 + hole, 0x5000, "word table", "lanes"}};
    };
    // The two open stretches add up to twice one less than the evidence length and the finding is
    // still expected, so they are measured one by one and not summed.
    const Finding covered = FindFindings(analysis, tables(under)).at(0);
    EXPECT_TRUE(covered.expected);
    EXPECT_NE(covered.why.find("word table: lanes"), std::string::npos) << covered.why;
    // One more byte in the hole brings it to the evidence length, which is enough to turn the
    // answer.
    EXPECT_FALSE(FindFindings(analysis, tables(stats::kMinimumEvidenceLength)).at(0).expected);
    // The same limit at the front of the finding: the content begins exactly one evidence length
    // in and runs past the end, so the leading stretch is the sole part left open.
    const std::vector<IdentifiedContent> head{
        {0x1000 + stats::kMinimumEvidenceLength, 0x5000, "CRC table", ""}};
    EXPECT_FALSE(FindFindings(analysis, head).at(0).expected);
}

// Each stretch once: a region cut into stretches gives its high ones, overlapping regions give the longest,
// segments, lower verdicts and regions shorter than the evidence length (whatever judged them) give nothing,
// and a gap is named by what it follows.
TEST(Findings, EachStretchOnceInFileOrder) {
    // Start and end offsets in the file, not in the region. The middle part, 0x2000 to 0x6000, is
    // the one with a high verdict and gives the 16 KiB finding checked below.
    const std::vector<stats::Segment> parts{{0x1000, 0x2000, 5.9, Verdict::kCode},
                                            {0x2000, 0x6000, 7.99, Verdict::kRandom},
                                            {0x6000, 0x9000, 5.8, Verdict::kCode}};
    // LOAD spans all the other regions and is random itself, yet must add nothing. The .small
    // section lies at 0x11000 to 0x12000, inside .big, and loses to it. The gap begins at 0xC000,
    // where .data ends, and takes its name from there. The short table is 0x100 bytes long.
    const FileAnalysis analysis = Analysed(
        SliceFormat::kElf64, {{RegionKind::kSegment, "LOAD", 0, 0x20000, Verdict::kRandom},
                              {RegionKind::kSection, ".text", 0x1000, 0x8000, Verdict::kRandom, 0x6, parts},
                              {RegionKind::kSection, ".data", 0x9000, 0x3000, Verdict::kCode},
                              {RegionKind::kGap, "", 0xC000, 0x3000, Verdict::kCompressed},
                              {RegionKind::kTable, "short table", 0xF000, 0x100, Verdict::kCompressed},
                              {RegionKind::kSection, ".big", 0x10000, 0x8000, Verdict::kRandom},
                              {RegionKind::kSection, ".small", 0x11000, 0x1000, Verdict::kRandom},
                              {RegionKind::kOverlay, "overlay", 0x18000, 0x8000, Verdict::kRandom}});
    const std::vector<Finding> findings = FindFindings(analysis);
    // The four are the middle of .text, the gap, .big and the overlay, in order of offset.
    ASSERT_EQ(findings.size(), 4u);
    EXPECT_EQ(findings[0].what, ".text");
    EXPECT_EQ(findings[0].offset, 0x2000u);
    // The stretch's extent, 0x6000 - 0x2000, and not the 0x8000 bytes of the section, although
    // .text as a whole was also given a random verdict.
    EXPECT_EQ(findings[0].size, 0x4000u);
    EXPECT_EQ(findings[0].why,
              "16.0 KiB of random-looking bytes at 0x2000 inside .text, which nothing in the "
              "format says should look random");
    // The gap was planned with an empty name, so this text has to be made from the region before
    // it.
    EXPECT_EQ(findings[1].what, "gap after .data");
    EXPECT_EQ(findings[1].verdict, Verdict::kCompressed);
    EXPECT_EQ(findings[2].what, ".big");
    EXPECT_EQ(findings[3].what, "overlay");

    // The headline: the largest unexpected finding's verdict, each finding, then the file as a whole.
    stats::Judgement file;
    file.verdict = Verdict::kCode;
    file.reasons = {"mostly x86 code"};
    const stats::Judgement headline = Headline(file, findings);
    EXPECT_EQ(headline.verdict, Verdict::kRandom);
    // Four findings and one closing line for the file as a whole.
    ASSERT_EQ(headline.reasons.size(), 5u);
    // Findings are ordered by size here, not by offset: the two of 32 KiB come ahead of the 16 KiB
    // one in .text. Between equals the earlier offset comes first, .big at 0x10000 before the
    // overlay at 0x18000. The wording also drops the part about what the format says.
    EXPECT_EQ(headline.reasons[0], "32.0 KiB of random-looking bytes at 0x10000 in .big");
    EXPECT_EQ(headline.reasons[1], "32.0 KiB of random-looking bytes appended at 0x18000");
    EXPECT_EQ(headline.reasons[4], "the file as a whole: code, mostly x86 code");

    // Expected findings leave the file's own verdict standing, and say so last.
    const FileAnalysis signed_ =
        Analysed(SliceFormat::kPe32,
                 {{RegionKind::kCertificate, "certificate", 0x4000, 0x2000, Verdict::kRandom, {}, {}, true}});
    const stats::Judgement quiet = Headline(file, FindFindings(signed_));
    EXPECT_EQ(quiet.verdict, Verdict::kCode);
    // The file's own reasons keep their place at the front, so the note on expected entropy is an
    // addition and replaces none of them.
    EXPECT_EQ(quiet.reasons.front(), "mostly x86 code");
    EXPECT_EQ(quiet.reasons.back(),
              "no unexpected high-entropy stretch; expected high entropy in certificate");
}

// High stretches of one region apart by fewer bytes than the evidence length are one finding; farther apart,
// two.
TEST(Findings, NearbyStretchesOfARegionAreOneFinding) {
    // Two high stretches of 0x1000 bytes with between bytes of code separating them, and code up
    // to the region's end at 0x20000. The region's own verdict is code, so the findings can come
    // from the stretches alone.
    const auto cut = [](std::uint64_t between) {
        const std::uint64_t second = 0x2000 + between;
        const std::vector<stats::Segment> parts{{0x1000, 0x2000, 7.99, Verdict::kRandom},
                                                {0x2000, second, 6.1, Verdict::kCode},
                                                {second, second + 0x1000, 7.95, Verdict::kCompressed},
                                                {second + 0x1000, 0x20000, 5.9, Verdict::kCode}};
        return FindFindings(Analysed(SliceFormat::kElf64, {{RegionKind::kSection, ".text", 0x1000, 0x1F000,
                                                            Verdict::kCode, 0x6, parts}}));
    };
    const std::vector<Finding> near = cut(stats::kMinimumEvidenceLength - 1);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].offset, 0x1000u);
    // The joined finding includes the code in the middle: 0x1000 + between + 0x1000 bytes.
    EXPECT_EQ(near[0].size, 0x2000u + stats::kMinimumEvidenceLength - 1);
    // The stretches are equally long, one random and one compressed, and the joined finding is
    // called compressed.
    EXPECT_EQ(near[0].verdict, Verdict::kCompressed);
    // At exactly the evidence length the stretches stay apart, so joining needs a strictly smaller
    // distance.
    EXPECT_EQ(cut(stats::kMinimumEvidenceLength).size(), 2u);
}

// A payload a few KiB long in the middle of a long region is found and located: stretches are cut with
// windows short enough for it, whatever the region's length.
TEST(Findings, AShortPayloadInALongRegionIsLocated) {
    // The payload is 4096 bytes in just over 2 MiB, too small a share to show in counts taken over
    // the whole region.
    const fixtures::Bytes bytes = fixtures::Join(
        {fixtures::CodeLike(1 << 20), fixtures::RandomBytes(4096), fixtures::CodeLike(1 << 20)});
    const std::vector<Finding> findings = AnalyzeBytes(bytes).findings;
    ASSERT_EQ(findings.size(), 1u);
    // The finding is clipped to the payload, which lies from 1 MiB to 1 MiB + 4096. What is left
    // between begin and end is their overlap.
    const std::uint64_t begin = std::max<std::uint64_t>(findings[0].offset, 1 << 20);
    const std::uint64_t end =
        std::min<std::uint64_t>(findings[0].offset + findings[0].size, (1 << 20) + 4096);
    // The offsets are unsigned, so the difference is taken only when end lies past begin; a
    // finding that misses the payload would otherwise wrap to a huge overlap and pass. Half of the
    // 4096 bytes must be covered, and the next check holds the finding to twice the payload.
    EXPECT_GE(end > begin ? end - begin : 0, 2048u) << findings[0].why;
    EXPECT_LE(findings[0].size, 8192u) << findings[0].why;
    EXPECT_EQ(findings[0].verdict, Verdict::kRandom);
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// result and no error, so a caller relying on the contents has to check the command that made the
// file, or the size.
fixtures::Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return fixtures::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PE certificate table is judged by its shape: openssl's PKCS#7 signature in a WIN_CERTIFICATE is a
// signature, and no unexpected finding whatever its entropy; random bytes behind the same header are one.
TEST(Findings, APeCertificateTableIsASignatureOnlyWhenShapedAsOne) {
    testing::TempDir dir;
    // Gives a piece of a command line that ends in &&, so that calls can be strung together and
    // the first failure stops the rest. The key is written without a passphrase (-nodes), which
    // lets the signing step read it without a prompt.
    const auto selfSigned = [&](const std::string& name) {
        return "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=" + name + " -days 1 -keyout " +
               testing::Quoted(dir.File(name + ".key")) + " -out " +
               testing::Quoted(dir.File(name + ".pem")) + " 2>&1 && ";
    };
    const std::string sig = dir.File("sig.der");
    const std::string data = dir.Write("data", fixtures::Text(4096));
    // A signer and a second certificate in the chain, as signed programs carry.
    const auto made = testing::Shell(
        selfSigned("signer") + selfSigned("issuer") + "openssl cms -sign -binary -in " +
        testing::Quoted(data) + " -signer " + testing::Quoted(dir.File("signer.pem")) + " -inkey " +
        testing::Quoted(dir.File("signer.key")) + " -certfile " + testing::Quoted(dir.File("issuer.pem")) +
        " -outform DER -out " + testing::Quoted(sig) + " 2>&1");
    ASSERT_TRUE(made.ok) << made.output;
    const fixtures::Bytes der = ReadAll(sig);
    ASSERT_GT(der.size(), 2048u);
    // WIN_CERTIFICATE: dwLength, wRevision 0x0200, wCertificateType 2 (PKCS_SIGNED_DATA), then the body.
    const auto certificateTable = [](const fixtures::Bytes& body) {
        // The length counts the 8 header bytes as well as the body and is stored low byte first: a
        // body of 4096 bytes gives 4104, or 08 10 00 00. The top byte is fixed at 0, so a body has
        // to stay under 16 MiB.
        const std::uint32_t length = static_cast<std::uint32_t>(8 + body.size());
        fixtures::Bytes table{static_cast<std::uint8_t>(length),
                              static_cast<std::uint8_t>(length >> 8),
                              static_cast<std::uint8_t>(length >> 16),
                              0,
                              0x00,
                              0x02,
                              0x02,
                              0x00};
        table.insert(table.end(), body.begin(), body.end());
        return table;
    };
    const fixtures::Bytes noise = fixtures::RandomBytes(4096);
    // Both rounds build the same image with the same kind of header, so a difference in the
    // outcome comes from the body of the table.
    for (const bool real : {true, false}) {
        SCOPED_TRACE(real ? "openssl's signature" : "random bytes");
        const fixtures::Bytes table = certificateTable(real ? der : noise);
        // File offset of the security entry in the data directories: PE header at 0x40, 0x18 bytes
        // of signature and COFF header, 96 bytes of the PE32 optional header, then four entries of
        // 8 bytes. That makes 0xD8. A PE32+ image would need a different sum.
        const std::uint32_t security = 0x40 + 0x18 + 96 + 4 * 8;
        const auto size = static_cast<std::uint32_t>(table.size());
        testing::PeBuilder pe;
        // The section's contents fill 0x400 to 0x2400 of the file, so the certificate table can
        // follow directly at 0x2400.
        pe.ImageBase(0x400000)
            .AddSection(".text", 0x1000, 0x2000, 0x400)
            .Write(0x400, fixtures::CodeLike(0x2000));
        // Sets the number of data directories to 16, which makes the fifth entry, the security
        // one, count. That entry holds a file offset, 0x2400, where other directories hold an
        // address in the image. Just two bytes of the size are written, so the table must be
        // shorter than 64 KiB.
        pe.Write(0x40 + 0x18 + 92, {16, 0, 0, 0})
            .Write(security, {0x00, 0x24, 0, 0, static_cast<std::uint8_t>(size),
                              static_cast<std::uint8_t>(size >> 8), 0, 0})
            .Write(0x2400, table);
        const FileAnalysis analysis = AnalyzeBytes(pe.Build());
        const Region* certificate = nullptr;
        for (const Region& region : analysis.map.slices.at(0).regions) {
            certificate = region.kind == RegionKind::kCertificate ? &region : certificate;
        }
        ASSERT_NE(certificate, nullptr);
        EXPECT_EQ(certificate->signatureShape, real);
        // Judged as what it is: a signature is data, named so; random bytes stay random.
        const RegionResult* judged =
            analysis.Result({static_cast<std::size_t>(certificate - analysis.map.slices[0].regions.data())});
        // The id is the region's position in the first slice, got by subtracting pointers into its
        // vector. It names the right result as long as that slice's regions are numbered from
        // zero.
        ASSERT_NE(judged, nullptr);
        EXPECT_EQ(judged->judgement.verdict, real ? Verdict::kData : Verdict::kRandom);
        // rfind with position 0 can match at the start alone, so this asks whether the reason
        // begins with the phrase.
        EXPECT_EQ(judged->judgement.reasons.at(0).rfind("PKCS#7 signed data", 0) == 0, real);
        // Counts the unexpected findings and leaves expected ones out, since the signature may be
        // listed as an expected finding or not at all.
        std::size_t unexpected = 0;
        for (const Finding& f : analysis.findings) {
            unexpected += f.expected ? 0 : 1;
        }
        EXPECT_EQ(unexpected, real ? 0u : 1u);
    }
}

// The corpus's check in small: 16 KiB of xz, gzip, zstd and AES-CTR output from the real tools, added to
// gcc's program as a section by objcopy (located by readelf) and appended; one unexpected finding covers at
// least half of each and is at most twice its size.
TEST(Findings, PayloadsPlantedWithRealToolsAreFoundAndLocated) {
    testing::TempDir dir;
    const std::string program = dir.File("program");
    const auto compiled =
        testing::Shell(testing::Quoted(KESTREL_HOST_CC) + " -O2 -o " + testing::Quoted(program) + " " +
                       testing::Quoted(KESTREL_SAMPLE_SOURCE));
    ASSERT_TRUE(compiled.ok) << compiled.output;
    const fixtures::Bytes plain = ReadAll(program);
    // The key and IV are fixed, so the same input encrypts to the same bytes on every run and a
    // failure can be repeated.
    for (const char* tool :
         {"xz -6 -c", "gzip -6 -c", "zstd -q -3 -c",
          "openssl enc -aes-256-ctr -K 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f "
          "-iv 0f0e0d0c0b0a09080706050403020100"}) {
        SCOPED_TRACE(tool);
        fixtures::Bytes payload = stats::testing::ToolOutput(tool, 1 << 20);
        ASSERT_GE(payload.size(), 16384u);
        // Cut to one length so that the limits below are the same for each tool. The compressed
        // streams keep their beginning and lose their end.
        payload.resize(16384);
        const std::string blob = dir.Write("payload", payload);
        const std::string added = dir.File("added");
        // With -W readelf prints a section on one line, which the pattern below depends on.
        const auto copied = testing::Shell("objcopy --add-section .payload=" + testing::Quoted(blob) + " " +
                                           testing::Quoted(program) + " " + testing::Quoted(added) +
                                           " && readelf -SW " + testing::Quoted(added));
        ASSERT_TRUE(copied.ok) << copied.output;
        std::smatch match;
        // Skips the address column after PROGBITS and captures the next one, the file offset. It
        // is printed in hexadecimal without a prefix, hence base 16 in stoull.
        ASSERT_TRUE(std::regex_search(copied.output, match,
                                      std::regex(R"(\.payload\s+PROGBITS\s+[0-9a-f]+ ([0-9a-f]+))")))
            << copied.output;
        fixtures::Bytes appended = plain;
        appended.insert(appended.end(), payload.begin(), payload.end());
        // Pairs of a file and the offset of its payload. An appended payload starts where the
        // unchanged program ended, at plain.size().
        const std::pair<std::string, std::uint64_t> planted[] = {
            {added, std::stoull(match[1], nullptr, 16)}, {dir.Write("appended", appended), plain.size()}};
        for (const auto& [path, at] : planted) {
            const FileAnalysis analysis = AnalyzeFile(path);
            std::size_t located = 0;
            for (const Finding& f : analysis.findings) {
                const std::uint64_t begin = std::max(f.offset, at);
                const std::uint64_t end = std::min(f.offset + f.size, at + payload.size());
                // Testing end > begin first keeps the unsigned difference from wrapping. For 16384
                // payload bytes the overlap must be at least 8192, and the finding at most 32768
                // bytes long.
                const bool covers = end > begin && 2 * (end - begin) >= payload.size();
                located += !f.expected && covers && f.size <= 2 * payload.size();
            }
            // Counts the findings that locate the payload; others in the same program are not held
            // against it here.
            EXPECT_EQ(located, 1u) << path << " at " << at;
        }
    }
}

// A payload in a long gap between segments (gcc's program linked with 64 KiB pages) is a finding of its own
// extent, named by the gap: gaps are cut into stretches as sections are, not judged from their counts.
TEST(Findings, APayloadInALongGapIsLocated) {
    testing::TempDir dir;
    const std::string program = dir.File("program");
    // Segments that are aligned to 64 KiB and kept apart from code leave long stretches of padding
    // in the file, which is where the gap comes from.
    const auto run = testing::Shell(testing::Quoted(KESTREL_HOST_CC) +
                                    " -O2 -Wl,-z,max-page-size=0x10000 -Wl,-z,separate-code -o " +
                                    testing::Quoted(program) + " " + testing::Quoted(KESTREL_SAMPLE_SOURCE));
    ASSERT_TRUE(run.ok) << run.output;
    const fixtures::Bytes plain = ReadAll(program);
    const FileAnalysis clean = AnalyzeFile(program);
    // The program must start without findings, or the single finding expected later could not be
    // put down to the payload.
    EXPECT_TRUE(clean.findings.empty());
    const Region* gap = nullptr;
    for (const Region& region : clean.map.slices.at(0).regions) {
        // Keeps the longest gap, and the first one if two are equally long.
        if (region.kind == RegionKind::kGap && (gap == nullptr || region.size > gap->size)) {
            gap = &region;
        }
    }
    ASSERT_NE(gap, nullptr);
    // Four times the 8192-byte payload, which leaves at least 12288 bytes of gap on either side
    // once it is centred.
    ASSERT_GE(gap->size, 32768u);
    fixtures::Bytes xz = stats::testing::ToolOutput("xz -6 -c", 1 << 20);
    ASSERT_GE(xz.size(), 8192u);
    xz.resize(8192);
    for (const fixtures::Bytes& payload : {fixtures::RandomBytes(8192), xz}) {
        fixtures::Bytes planted = plain;
        // Centres the payload: in a gap of 32768 bytes it starts 16384 - 4096 = 12288 bytes in.
        const std::uint64_t at = gap->offset + gap->size / 2 - payload.size() / 2;
        // Overwrites padding and inserts nothing, so the file keeps its length and the headers
        // still describe it.
        std::copy(payload.begin(), payload.end(), planted.begin() + static_cast<std::ptrdiff_t>(at));
        const FileAnalysis analysis = AnalyzeFile(dir.Write("planted", planted));
        ASSERT_EQ(analysis.findings.size(), 1u);
        const Finding& f = analysis.findings[0];
        const std::uint64_t begin = std::max(f.offset, at);
        const std::uint64_t end = std::min(f.offset + f.size, at + payload.size());
        EXPECT_GE(end > begin ? 2 * (end - begin) : 0, payload.size()) << f.why;
        EXPECT_LE(f.size, 2 * payload.size()) << f.why;
        EXPECT_FALSE(f.expected);
        EXPECT_EQ(f.what.rfind("gap after ", 0), 0u) << f.what;
        // The finding must also lead the reasons for the whole file, not just appear in the list.
        EXPECT_NE(analysis.file.judgement.reasons.at(0).find("in the gap after"), std::string::npos);
    }
}

// lld's ad-hoc code signature of an arm64 program, where llvm-objdump says LC_CODE_SIGNATURE puts it: an
// expected finding, and its region judged as a signature; random bytes in its place are a finding like any
// other.
TEST(Findings, LldsMachOCodeSignatureIsExpected) {
    testing::TempDir dir;
    // Enough pages that the signature's page hashes pass the evidence length.
    std::string source = "int start(void) { return 0; }\nconst int table[65536] = {";
    for (int i = 0; i < 65536; ++i) {
        source += std::to_string(i) + ",";
    }
    source += "};\n";
    const std::string c = dir.Write("program.c", fixtures::Bytes(source.begin(), source.end()));
    const std::string object = dir.File("program.o");
    const std::string program = dir.File("program");
    // Compile, link and dump are chained with &&, so made output exists only if the earlier steps
    // worked. The entry is _start because Mach-O puts an underscore before the C name start. The
    // dump comes last and gives the load command that the pattern reads.
    const auto linked = testing::Shell(
        testing::Quoted(KESTREL_CLANG) + " --target=arm64-apple-macos11 -O2 -c -o " +
        testing::Quoted(object) + " " + testing::Quoted(c) + " 2>&1 && " + testing::Quoted(KESTREL_LD64) +
        " -arch arm64 -platform_version macos 11.0 11.0 -adhoc_codesign -e _start -o " +
        testing::Quoted(program) + " " + testing::Quoted(object) + " 2>&1 && llvm-objdump-14 --macho " +
        "--private-headers " + testing::Quoted(program));
    ASSERT_TRUE(linked.ok) << linked.output;
    std::smatch match;
    ASSERT_TRUE(
        std::regex_search(linked.output, match,
                          std::regex(R"(LC_CODE_SIGNATURE\s+cmdsize \d+\s+dataoff (\d+)\s+datasize (\d+))")))
        << linked.output;
    const std::uint64_t offset = std::stoull(match[1]);
    const std::uint64_t size = std::stoull(match[2]);
    // A shorter signature would be below the length that gives a finding, and the checks for
    // exactly one finding could not hold.
    ASSERT_GE(size, stats::kMinimumEvidenceLength);

    const fixtures::Bytes signed_ = ReadAll(program);
    // Replaces the signature's bytes and nothing else. The load command still points at the same
    // range, so both files have a certificate region of the same extent and differ in its content
    // alone.
    fixtures::Bytes forged = signed_;
    const fixtures::Bytes noise = fixtures::RandomBytes(size);
    std::copy(noise.begin(), noise.end(), forged.begin() + static_cast<std::ptrdiff_t>(offset));
    for (const bool real : {true, false}) {
        SCOPED_TRACE(real ? "lld's signature" : "random bytes");
        const FileAnalysis analysis = AnalyzeFile(dir.Write("analysed", real ? signed_ : forged));
        const auto& regions = analysis.map.slices.at(0).regions;
        const auto certificate = std::find_if(regions.begin(), regions.end(), [](const Region& r) {
            return r.kind == RegionKind::kCertificate;
        });
        ASSERT_NE(certificate, regions.end());
        EXPECT_EQ(certificate->offset, offset);
        EXPECT_EQ(certificate->size, size);
        EXPECT_EQ(certificate->signatureShape, real);
        const RegionResult* judged =
            analysis.Result({static_cast<std::size_t>(certificate - regions.begin())});
        ASSERT_NE(judged, nullptr);
        // Random bytes may get any verdict but data here; the exact one is left open.
        EXPECT_EQ(judged->judgement.verdict == Verdict::kData, real);
        ASSERT_EQ(analysis.findings.size(), 1u);
        const Finding& f = analysis.findings[0];
        EXPECT_EQ(f.offset, offset);
        EXPECT_EQ(f.size, size);
        // Both files give one finding of the same extent and name. Whether it is expected depends
        // on the shape of the bytes, not on the load command that points to them.
        EXPECT_EQ(f.expected, real);
        EXPECT_EQ(f.what, "code signature");
        EXPECT_EQ(f.why.find("page hashes and a CMS signature") != std::string::npos, real) << f.why;
        // The closing sentence belongs to a file whose findings are all expected, so it has to be
        // absent for the forged one.
        EXPECT_EQ(analysis.file.judgement.reasons.back() ==
                      "no unexpected high-entropy stretch; expected high entropy in code signature",
                  real);
    }
}

// gcc's program with random bytes appended: one unexpected finding, its record's keys exactly, the headline
// and the text's line under the file's. Too few appended bytes are no finding.
TEST(Findings, BytesAppendedToAProgramLeadTheHeadline) {
    testing::TempDir dir;
    const std::string program = dir.File("program");
    const auto run = testing::Shell(testing::Quoted(KESTREL_HOST_CC) + " -O2 -o " + testing::Quoted(program) +
                                    " " + testing::Quoted(KESTREL_SAMPLE_SOURCE));
    ASSERT_TRUE(run.ok) << run.output;
    const fixtures::Bytes plain = ReadAll(program);
    const FileAnalysis clean = AnalyzeFile(program);
    EXPECT_TRUE(clean.findings.empty());

    fixtures::Bytes appended = plain;
    const fixtures::Bytes payload = fixtures::RandomBytes(65536);
    appended.insert(appended.end(), payload.begin(), payload.end());
    const FileAnalysis analysis = AnalyzeFile(dir.Write("appended", appended));
    const nlohmann::ordered_json record = writers::JsonRecord(analysis);
    ASSERT_EQ(record["findings"].size(), 1u);
    const auto& finding = record["findings"][0];
    // The record is an ordered_json, which keeps keys in the order they were added, so the
    // comparison covers their order as well as their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : finding.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"offset", "size", "verdict", "expected", "what", "why"}));
    // The start is exact, not merely near: the finding begins at the first appended byte and, by
    // the next check, is as long as the payload.
    EXPECT_EQ(finding["offset"], plain.size());
    EXPECT_EQ(finding["size"], payload.size());
    EXPECT_EQ(finding["verdict"], "random");
    EXPECT_EQ(finding["expected"], false);
    EXPECT_EQ(finding["what"], "overlay");
    char at[32];
    // The offset is written in upper-case hexadecimal to match the headline. Thirty-two bytes are
    // ample, as a 64-bit value needs 2 + 16 characters and the terminator.
    std::snprintf(at, sizeof at, "0x%zX", plain.size());
    const std::string headline = std::string("64.0 KiB of random-looking bytes appended at ") + at;
    EXPECT_EQ(record["verdict"], "random");
    EXPECT_EQ(record["reasons"][0], headline);
    std::ostringstream text;
    writers::WriteTextTable(text, analysis);
    // The first line of the text is the file's and carries the headline after its verdict; the
    // second is the finding's, indented, and goes on with the explanation that the headline leaves
    // out.
    std::istringstream lines(text.str());
    std::string line;
    std::getline(lines, line);
    EXPECT_NE(line.find(", random: " + headline), std::string::npos) << line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("  unexpected random: " + headline + ", which nothing", 0), 0u) << line;

    fixtures::Bytes little = plain;
    // One byte below the evidence length, the longest overlay that must still give no finding.
    const fixtures::Bytes few = fixtures::RandomBytes(stats::kMinimumEvidenceLength - 1);
    little.insert(little.end(), few.begin(), few.end());
    const FileAnalysis short_ = AnalyzeFile(dir.Write("little", little));
    EXPECT_TRUE(short_.findings.empty());
    // The overlay runs to the end of the file and is the last region, so the last result belongs
    // to it. The kind is asserted first, as a different order of regions would make the check
    // below read another region's reason.
    const Region& overlay = short_.map.slices.at(0).regions.back();
    ASSERT_EQ(overlay.kind, RegionKind::kOverlay);
    const RegionResult* result = short_.Result({short_.regions.size() - 1});
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result->judgement.reasons.at(0).find("too few bytes to judge"), std::string::npos);
}

}  // namespace
}  // namespace kestrel::analysis
