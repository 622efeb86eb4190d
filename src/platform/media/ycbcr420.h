#pragma once

#include <QSize>

#include <cstdint>

namespace lv {

// 8-bit YCbCr with 2x2 chroma subsampling and the BT.601 matrix, the form a
// JPEG stores. A view of planes owned elsewhere.
struct YCbCr420 {
    QSize size; // of the luma plane; the chroma planes are half of it, rounded up
    const uint8_t* planes[3] {}; // Y, Cb, Cr
    int strides[3] {};
    bool fullRange = true; // false: studio range, Y 16...235 and Cb, Cr 16...240
};

} // namespace lv
