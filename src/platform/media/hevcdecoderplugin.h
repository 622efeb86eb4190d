#pragma once

#include "platform/media/ycbcr420.h"

#include <memory>
#include <optional>

namespace lv {

// A libheif decoder for HEVC images over FFmpeg's decoder, which decodes one
// picture with several threads (wavefront rows, slices) where libheif's own
// decoder uses one. Its output is the same: HEVC decoding is bit-exact.
class HevcDecoderPlugin {
public:
    // Registers the plugin with libheif once per process, ahead of libheif's
    // own HEVC decoder; false when FFmpeg has no HEVC decoder to offer. Any thread.
    static bool ensureRegistered();
    static const char* id();

    // A decoded 8-bit 4:2:0 picture as the stream stores it.
    struct Picture {
        std::shared_ptr<const void> owner;
        YCbCr420 view; // range as the stream says
        int matrix = 2; // nclx numbering, as the stream says
    };

    // libheif turns every picture into RGB before it turns or mirrors it.
    // While a Capture lives, the next picture this thread decodes is kept
    // here instead, and libheif gets the 2x2 marker of markerValue() in its
    // place, which it then turns and mirrors as the file says. A second
    // picture, or one that is not 8-bit 4:2:0 of the size shown (either way
    // up), fails the decode: a grid's tile never gets a marker.
    class Capture {
    public:
        explicit Capture(QSize shown);
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        std::optional<Picture> take();
        struct State;

    private:
        std::unique_ptr<State> m_state;
    };
    // The marker's sample at a corner (x, y of 0 or 1) as decoded, before turning.
    static int markerValue(int x, int y) { return y * 2 + x; }
};

} // namespace lv
