#pragma once

// Every number the verdicts use, in one place; README.md's table of thresholds gives each one's source (the
// calibration corpus, or what else set it). Entropy thresholds are not fixed values: they are distances from
// the expected entropy of random bytes of the block's own length, in bits or in that distribution's standard
// deviations.

namespace kestrel::stats {

// Below this many bytes a block is judged only as empty or padding; any other mix is "data".
inline constexpr unsigned kMinimumJudgedLength = 16;
// Regions and stretches of a file: below this many bytes high entropy is no evidence, and such a block is
// "too few bytes to judge" rather than compressed or random. Clean code, text and tables of ELF files reach a
// false-alarm rate of at most 0.1% from this length on (calibration/evidence.py).
inline constexpr unsigned kMinimumEvidenceLength = 2048;
// A table of 16-, 32- or 64-bit numbers: the bytes at one offset of every number lie at least this many bits
// below random bytes as many as they, in a block of at least this many bytes (word_tables.h). Compressed and
// encrypted bytes are alike at every offset.
inline constexpr double kWordLaneDeficitBits = 1.0;
inline constexpr unsigned kWordTableMinimumLength = 1024;
// ... named by the width whose poorest lane lies furthest below random, a wider one by at least this margin.
inline constexpr double kWordWiderMarginBits = 0.5;
// Padding: one value makes up at least this share of the bytes.
inline constexpr double kPaddingShare = 0.90;
// Encoded: at least this share lies in the base64 or the hex alphabet (line breaks included), ...
inline constexpr double kEncodedShare = 0.99;
// ... and base64 uses at least this many of its 64 symbols (prose in letters and digits alone uses fewer).
inline constexpr int kBase64MinimumDistinct = 40;
// ... base32 uses at least this many of its 32 symbols, and its digits 2 to 7 make up at least this share
// (text in capitals has none).
inline constexpr int kBase32MinimumDistinct = 20;
inline constexpr double kBase32DigitShare = 0.005;
// ... uuencode and ascii85 use at least this many of their 64 and 85 symbols.
inline constexpr int kUuencodeMinimumDistinct = 40;
inline constexpr int kAscii85MinimumDistinct = 60;
// ... hex written with spaces between the bytes is at least this share of digits.
inline constexpr double kSpacedHexDigitShare = 0.5;
// ... records that open each line with a mark (Intel HEX ':', S-records 'S', uuencode 'M'): at least this
// many marks per line feed, and at most its inverse.
inline constexpr double kEncodedLineMarks = 0.8;
// Text: at least this share is printable ASCII or whitespace (with UTF-8, or bytes of well-formed multibyte
// sequences), ...
inline constexpr double kTextShare = 0.90;
// ... and at most this share is NUL: string tables, message catalogues and database pages are printable
// but for the NULs that end their strings and fill their records.
inline constexpr double kTextMaxNulShare = 0.001;
// UTF-8: multibyte sequences cut at each edge of a block leave at most this many bytes over or missing.
inline constexpr unsigned kUtf8CutBytes = 3;
// UTF-16: at least this share of the code units' high bytes begin the code points of letters, punctuation
// or symbols, at least this share is ASCII (spaces and line breaks, at least), and at most this share of
// low bytes is 0.
inline constexpr double kUtf16ScriptShare = 0.98;
inline constexpr double kUtf16MinimumAsciiShare = 0.02;
inline constexpr double kUtf16MaxLowZeroShare = 0.05;
// Code: the bytes at each offset modulo 4 lie at most kCodeDivergenceBits bits per byte (beyond a sample's
// own scatter) from the model of some architecture, plus kCodeScatterAllowance times that scatter again for
// short blocks, whose divergence the formula underestimates; ...
inline constexpr double kCodeDivergenceBits = 1.0;
inline constexpr double kCodeScatterAllowance = 0.5;
// ... from counts alone (regions judged without their order) at most this many: code's counts fit within
// 0.25 (the .text and LOAD segments of cmake and of libgfortran of four architectures), the offset tables of
// .eh_frame_hdr at 0.69 and more; ...
inline constexpr double kCodeCountsDivergenceBits = 0.5;
// ... or at least this share of the bytes are the sixteen commonest x86 and x86-64 opcode and operand bytes
// other than 0x00 and 0xFF (uniform bytes: 16/256 = 0.0625).
inline constexpr double kCodeMarkerShare = 0.15;
// lz4 output (tokens and 16-bit offsets between its input's literal runs): the counts lie at most this many
// bits per byte from the model of lz4 output of code or of text, and at least kLz4MarginBits nearer it than
// to any architecture's counts.
inline constexpr double kLz4DivergenceBits = 0.35;
inline constexpr double kLz4MarginBits = 0.1;
// A header's machine names the code when its model fits within this many bits per byte of the best fit.
inline constexpr double kDeclaredArchitectureMargin = 0.25;
// Masked code: some key other than 0 unmasks at least this share of code-marker bytes. Stricter than
// kCodeMarkerShare, since the best of 255 keys scores above the usual share by chance alone.
inline constexpr double kMaskedCodeShare = 0.20;
// ... the key byte (masked zeros) makes up at least this share, and zero bytes (code bytes equal to the key)
// less than that one.
inline constexpr double kMaskedKeyShare = 0.05;
inline constexpr double kMaskedZeroShare = 0.02;
// High entropy (compressed or random): the entropy lies at most this many bits below the expected entropy of
// random bytes of the same length, or within kHighEntropyDeviations standard deviations of it, whichever is
// wider (short blocks scatter more).
inline constexpr double kHighEntropyBits = 0.5;
inline constexpr double kHighEntropyDeviations = 4.0;
// Segments: a high stretch of the sliding-window series ends where a window falls this many bits below the
// level that started it (the high-entropy level at the window's length).
inline constexpr double kSegmentHysteresisBits = 0.5;
// Uniformity is rejected when random bytes would give a chi-square this large (or this small) at most this
// often, and neighbours are dependent when the serial correlation lies this many of its standard deviations
// (1 / sqrt(n)) from 0: each test alone calls one random block in a thousand compressed.
inline constexpr double kUniformityAlpha = 0.001;
// Counts too even to be random (the lower tail) are judged only where every value is expected at least this
// many times, the usual condition for the chi-square law (blocks of 1280 bytes or more).
inline constexpr double kTooEvenMinimumExpected = 5.0;
inline constexpr double kSerialDeviations = 3.29;
// The bits' tests (the balance of each position, the serial test of the pairs inside each byte) reject at
// this p each, so that random bytes fail one of the five tests of uniformity in at most about 0.4% of blocks.
inline constexpr double kBitTestAlpha = 0.0005;
// A repeating pattern: the index of coincidence at one shift is at least this many times the median of the
// 32 shifts, and at least this share of positions.
inline constexpr double kCoincidencePeakRatio = 3.0;
inline constexpr double kCoincidencePeakShare = 0.02;

}  // namespace kestrel::stats
