#pragma once

#include <string>

struct FIBITMAP;

namespace kestrel {

// Saves the canvas as a PNG image the way the graph window shows it: upright, without its alpha channel.
// False when there is no canvas or the file cannot be written.
bool WriteCanvasPng(FIBITMAP* canvas, const std::string& path);

}  // namespace kestrel
