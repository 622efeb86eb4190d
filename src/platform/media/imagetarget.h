#pragma once

#include <QSize>

namespace lv {

enum class ContentMode { aspectFit, aspectFill };

// The size an image is wanted at. An empty size asks for the full image; `fast`
// allows a lower-quality source (an embedded thumbnail) when one is at hand.
struct ImageTarget {
    QSize size;
    ContentMode contentMode = ContentMode::aspectFit;
    bool fast = false;

    // The size to scale `source` to: aspect preserved, fitting in or filling the
    // target, never larger than the source.
    QSize scaledSize(QSize source) const;
};

} // namespace lv
