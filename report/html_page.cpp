#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "report/page_assets.h"
#include "report/report.h"

namespace kestrel::report {
namespace {

// The data as JSON text that cannot end its <script> element: '<', '>' and '&' occur only inside strings,
// where their \u escapes read back as the same characters. Bytes that are not UTF-8 (names taken from a file)
// become U+FFFD rather than stop the report.
std::string ScriptSafeJson(const nlohmann::json& data) {
    const std::string text = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<':
                safe += "\\u003c";
                break;
            case '>':
                safe += "\\u003e";
                break;
            case '&':
                safe += "\\u0026";
                break;
            default:
                safe += c;
        }
    }
    return safe;
}

// The page: nothing outside it may load (the policy forbids every fetch, and a listener in the head records
// any attempt), the page's script runs first so that it sees every error after it, and it draws (and titles)
// everything from the data block.
void WritePage(std::ostream& out, const nlohmann::json& data) {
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
        << "<script type=\"application/json\" id=\"kestrel-data\">" << ScriptSafeJson(data) << "</script>\n"
        << "<script>\n"
        << assets.pageScript << "\n</script>\n"
        << "<!--\nThe charts are drawn by uPlot (https://github.com/leeoniya/uPlot), inlined below under its "
           "licence:\n\n"
        << assets.plotLicense << "\n-->\n<script>\n"
        << assets.plotScript << "\n</script>\n</body>\n</html>\n";
}

}  // namespace

void WriteReportHtml(std::ostream& out, const nlohmann::json& records) {
    WritePage(out, {{"kind", "report"}, {"files", records}});
}

void WriteDiffHtml(std::ostream& out, const nlohmann::json& a, const nlohmann::json& b,
                   const nlohmann::json& diff) {
    WritePage(out, {{"kind", "diff"}, {"files", nlohmann::json::array({a, b})}, {"diff", diff}});
}

}  // namespace kestrel::report
