#pragma once

#include <QtGlobal>

namespace lv {

// Bounds on what a file may make us allocate, whatever it declares.
inline constexpr int kMaximumImageSide = 32768;
inline constexpr qint64 kMaximumPixelCount = 200'000'000;
inline constexpr qint64 kMaximumMetadataSize = 4 * 1024 * 1024;
// FFmpeg reads at most this much (bytes, microseconds) to learn a file's streams.
inline constexpr qint64 kVideoProbeSize = 2 * 1024 * 1024;
inline constexpr qint64 kVideoAnalyzeDuration = 2'000'000;
// Opening and probing a movie gives up after this many seconds.
inline constexpr int kVideoOpenTimeoutSeconds = 10;

} // namespace lv
