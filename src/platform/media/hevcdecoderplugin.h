#pragma once

namespace lv {

// A libheif decoder for HEVC images over FFmpeg's decoder, which decodes one
// picture with several threads (wavefront rows, slices) where libheif's own
// decoder uses one. Its output is the same: HEVC decoding is bit-exact.
class HevcDecoderPlugin {
public:
    // Registers the plugin with libheif once per process, ahead of libheif's
    // own HEVC decoder. Any thread.
    static void ensureRegistered();
    static const char* id();
};

} // namespace lv
