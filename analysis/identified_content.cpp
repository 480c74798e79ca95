// What the signature scan and the archive reader identified is expected to look so by its content: the
// analyst's headline speaks only of what nothing explains.
#include "analysis/identified_content.h"

#include <string_view>

namespace kestrel::analysis {
namespace {

struct ContentRule {
    std::string_view format;  // empty: every format of the family
    std::string_view family;
    std::string_view what;  // empty: the format's name
    std::string_view why;
};

constexpr ContentRule kContentRules[] = {
    {"", "stream", "", "compressed bytes, confirmed by a trial decode"},
    {"PNG", "image", "PNG image", "its pixels are deflate-compressed"},
    {"JPEG", "image", "JPEG image", "its pixels are entropy-coded"},
    {"GIF", "image", "GIF image", "its pixels are LZW-compressed"},
    {"WOFF", "font", "WOFF font", "its tables are zlib-compressed"},
    {"WOFF2", "font", "WOFF2 font", "its tables are Brotli-compressed"},
    {"", "certificate", "", "DER structure around keys and signatures, which look random by design"},
};

// inExecutable: the region lies in an executable's gaps or overlay, bytes its format does not declare.
void Add(std::vector<IdentifiedContent>& out, const formats::Region& region, bool inExecutable) {
    if (region.kind != formats::RegionKind::kEmbedded || !region.embedded || region.size == 0) {
        return;
    }
    const formats::EmbeddedFile& file = *region.embedded;
    // A compressed stream appended to or hidden in a program is what packers and droppers leave: it stays a
    // finding, named by its format. In a raw file, an archive or decoded bytes, a stream is content.
    if (inExecutable && file.family == "stream") {
        return;
    }
    if (file.entry && file.entryDecoded) {
        out.push_back({region.offset, region.size, "the archive entry " + region.name,
                       "its content is stored compressed"});
        return;
    }
    for (const ContentRule& rule : kContentRules) {
        if (file.family == rule.family && (rule.format.empty() || file.format == rule.format)) {
            const std::string what = rule.what.empty()
                                         ? file.format + (rule.family == "stream" ? " stream" : "")
                                         : std::string(rule.what);
            out.push_back({region.offset, region.size, what, std::string(rule.why)});
            return;
        }
    }
}

}  // namespace

std::vector<IdentifiedContent> IdentifiedContentOf(const formats::FileMap& map) {
    std::vector<IdentifiedContent> identified;
    for (const formats::Slice& slice : map.slices) {
        for (const formats::Region& region : slice.regions) {
            Add(identified, region, slice.format != formats::SliceFormat::kRaw);
        }
    }
    for (const formats::Region& region : map.regions) {
        Add(identified, region, map.fat);
    }
    return identified;
}

}  // namespace kestrel::analysis
