#pragma once

// LZO blocks of squashfs images, for a libsquashfs built without LZO (as Debian's is).

#include <sqfs/compressor.h>

namespace kestrel::containers::detail {

// A decompressor of squashfs's LZO blocks (any lzo1x level) through liblzo2's bounds-checked decoder, with
// the configuration config (block size, flags) reported back; nullptr when out of memory or liblzo2 fails to
// start. Released with sqfs_destroy.
sqfs_compressor_t* MakeLzoDecompressor(const sqfs_compressor_config_t& config);

}  // namespace kestrel::containers::detail
