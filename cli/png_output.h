#pragma once

#include <optional>
#include <string>

struct FIBITMAP;

namespace kestrel {

// Saves the canvas as a PNG image the way the graph window shows it: upright, without its alpha channel.
// The file is replaced whole or not at all (WriteWholeFile). Returns why it could not be written, or nothing
// on success.
std::optional<std::string> WriteCanvasPng(FIBITMAP* canvas, const std::string& path);

}  // namespace kestrel
