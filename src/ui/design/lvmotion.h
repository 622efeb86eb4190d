#pragma once

#include <QEasingCurve>

namespace lv {

// The motion every view shares: durations and curves, created once on first use.
// The springs are under-damped oscillators, run until they settle.
class LVMotion {
public:
    struct Animation {
        int durationMs = 0;
        QEasingCurve curve;
    };

    // A one-shot emphasis of a symbol: a scale pulse painted by the symbol.
    struct SymbolBounce {
        int durationMs = 150;
        // The largest scale, reached half-way.
        double peakScale = 1.2;
    };

    // Value changes such as a progress fill: response 0.35 s, damping fraction 0.85.
    static const Animation& standard();
    // Cross-fades of content and banners: ease-in-out, 0.25 s.
    static const Animation& fade();
    // Selection highlights and hover feedback: response 0.25 s, damping fraction 0.95.
    static const Animation& snappy();
    static const SymbolBounce& bounce();

    // The normalised position of a spring released from 0 towards 1 after `seconds`.
    static double springPosition(double response, double dampingFraction, double seconds);
    // When the spring stays within a thousandth of its target.
    static double springSettlingSeconds(double response, double dampingFraction);
};

} // namespace lv
