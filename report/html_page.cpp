#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "report/page_assets.h"
#include "report/report.h"

namespace kestrel::report {
namespace {

// The data as JSON text that cannot end its <script> element: '<', '>' and '&' occur only inside strings,
// where their \u escapes read back as the same characters.
void WriteScriptSafe(std::ostream& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = std::min(text.find_first_of("<>&", at), text.size());
        out.write(text.data() + at, static_cast<std::streamsize>(next - at));
        if (next == text.size()) {
            break;
        }
        out << (text[next] == '<' ? "\\u003c" : text[next] == '>' ? "\\u003e" : "\\u0026");
        at = next + 1;
    }
}

// The page: nothing outside it may load (the policy forbids every fetch, and a listener in the head records
// any attempt), the page's script runs first so that it sees every error after it, and it draws (and titles)
// everything from the data block.
void WritePage(std::ostream& out, std::string_view data) {
    const PageAssets& assets = Assets();
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           // Listening before anything in the body can fetch, so that a blocked fetch is recorded even when
           // it happens before the page's own script has run.
           "<script>document.addEventListener('securitypolicyviolation', function (e) {\n"
           "    var message = 'blocked a fetch of ' + e.blockedURI + ' (' + e.violatedDirective + ')';\n"
           "    if (window.kestrelFail) { window.kestrelFail(message); return; }\n"
           "    var root = document.documentElement;\n"
           "    root.setAttribute('data-kestrel-error', (root.getAttribute('data-kestrel-error') || '') + "
           "message + '\\n');\n"
           "});</script>\n"
        << "<title>Kestrel</title>\n"
        << "<style>\n"
        << assets.plotStyle << "\n</style>\n<style>\n"
        << assets.pageStyle << "\n</style>\n</head>\n<body>\n"
        << "<noscript>This report draws its maps and curves with JavaScript.</noscript>\n"
        << "<main id=\"report\"></main>\n"
        << "<script type=\"application/json\" id=\"kestrel-data\">";
    WriteScriptSafe(out, data);
    out << "</script>\n"
        << "<script>\n"
        << assets.pageScript << "\n</script>\n"
        << "<!--\nThe charts are drawn by uPlot (https://github.com/leeoniya/uPlot), inlined below under its "
           "licence:\n\n"
        << assets.plotLicense << "\n-->\n<script>\n"
        << assets.plotScript << "\n</script>\n</body>\n</html>\n";
}

// Bytes that are not UTF-8 (names taken from a file) become U+FFFD rather than stop the report.
std::string Dumped(const nlohmann::json& data) {
    return data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void WriteReportHtml(std::ostream& out, const nlohmann::json& records) {
    WritePage(out, Dumped({{"kind", "report"}, {"files", records}}));
}

void WriteReportHtmlFromText(std::ostream& out, std::span<const std::string> records) {
    // The keys in the order the tree above writes them.
    std::string data = "{\"files\":[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        data += i == 0 ? "" : ",";
        data += records[i];
    }
    data += "],\"kind\":\"report\"}";
    WritePage(out, data);
}

void WriteDiffHtml(std::ostream& out, const nlohmann::json& a, const nlohmann::json& b,
                   const nlohmann::json& diff) {
    WritePage(out, Dumped({{"kind", "diff"}, {"files", nlohmann::json::array({a, b})}, {"diff", diff}}));
}

}  // namespace kestrel::report
