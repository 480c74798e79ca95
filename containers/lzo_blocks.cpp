// squashfs's LZO blocks through liblzo2: lzo1x_decompress_safe checks every read and write against the
// block's and the output's sizes, so a hostile block fails rather than overruns.
#include "containers/lzo_blocks.h"

#include <lzo/lzo1x.h>
#include <sqfs/error.h>

#include <new>

namespace kestrel::containers::detail {
namespace {

struct LzoDecompressor {
    sqfs_compressor_t base;  // first, so that libsquashfs's pointer to it is a pointer to the whole
    sqfs_compressor_config_t config;
};

sqfs_compressor_t* Make(const sqfs_compressor_config_t& config);

void Destroy(sqfs_object_t* object) {
    delete reinterpret_cast<LzoDecompressor*>(object);
}

sqfs_object_t* Copy(const sqfs_object_t* object) {
    return reinterpret_cast<sqfs_object_t*>(Make(reinterpret_cast<const LzoDecompressor*>(object)->config));
}

void Configuration(const sqfs_compressor_t* compressor, sqfs_compressor_config_t* config) {
    *config = reinterpret_cast<const LzoDecompressor*>(compressor)->config;
}

// Reading needs no options: every lzo1x level is decoded by the same decoder.
int NoOptions(sqfs_compressor_t*, sqfs_file_t*) {
    return 0;
}

sqfs_s32 Decode(sqfs_compressor_t*, const sqfs_u8* in, sqfs_u32 size, sqfs_u8* out, sqfs_u32 outsize) {
    if (outsize >= 0x7FFFFFFFu) {
        return SQFS_ERROR_ARG_INVALID;
    }
    lzo_uint written = outsize;
    if (lzo1x_decompress_safe(in, size, out, &written, nullptr) != LZO_E_OK) {
        return SQFS_ERROR_COMPRESSOR;
    }
    return static_cast<sqfs_s32>(written);
}

sqfs_compressor_t* Make(const sqfs_compressor_config_t& config) {
    auto* made = new (std::nothrow) LzoDecompressor{};
    if (made == nullptr) {
        return nullptr;
    }
    made->config = config;
    made->base.base.destroy = Destroy;
    made->base.base.copy = Copy;
    made->base.get_configuration = Configuration;
    made->base.write_options = NoOptions;
    made->base.read_options = NoOptions;
    made->base.do_block = Decode;
    return &made->base;
}

}  // namespace

sqfs_compressor_t* MakeLzoDecompressor(const sqfs_compressor_config_t& config) {
    static const bool started = lzo_init() == LZO_E_OK;
    return started ? Make(config) : nullptr;
}

}  // namespace kestrel::containers::detail
