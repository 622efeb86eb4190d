/*
 * Turns damped springs into fixed-duration easing curves. A spring's settling time becomes the
 * animation's duration, and the easing function maps progress from 0 to 1 back onto seconds along
 * the spring. Both halves use the same response and damping fraction, so they must come from the
 * same Spring.
 */
#include "ui/design/lvmotion.h"

#include <cmath>
#include <numbers>

namespace lv {

namespace {

constexpr double kSettledWithin = 0.001;

struct Spring {
    double response;
    double dampingFraction;

    double settlingSeconds() const { return LVMotion::springSettlingSeconds(response, dampingFraction); }
    // Progress over the settling time mapped onto the spring; ends exactly at 1.
    double at(double progress) const
    {
        // At the settling time the spring is still up to a thousandth away from its target, so the
        // last step is set to 1 outright.
        if (progress >= 1.0)
            return 1.0;
        return LVMotion::springPosition(response, dampingFraction, progress * settlingSeconds());
    }
};

constexpr Spring kStandard{0.35, 0.85};
constexpr Spring kSnappy{0.25, 0.95};

// QEasingCurve takes a plain function, so each spring has its own.
double standardCurve(double progress) { return kStandard.at(progress); }
double snappyCurve(double progress) { return kSnappy.at(progress); }

// The function must evaluate the same spring that is passed, or the duration and the curve no
// longer match.
LVMotion::Animation springAnimation(const Spring& spring, QEasingCurve::EasingFunction function)
{
    QEasingCurve curve;
    curve.setCustomType(function);
    return {int(std::lround(spring.settlingSeconds() * 1000.0)), curve};
}

} // namespace

// Step response of an under-damped oscillator: 0 at 0 seconds, with no initial speed, and passing
// 1 slightly before it settles. The damping fraction must be below 1, since at 1 the damped
// frequency is zero and is divided by.
double LVMotion::springPosition(double response, double dampingFraction, double seconds)
{
    const double omega = 2.0 * std::numbers::pi / response;
    const double decay = dampingFraction * omega;
    const double damped = omega * std::sqrt(1.0 - dampingFraction * dampingFraction);
    return 1.0
        - std::exp(-decay * seconds) * (std::cos(damped * seconds) + decay / damped * std::sin(damped * seconds));
}

double LVMotion::springSettlingSeconds(double response, double dampingFraction)
{
    const double omega = 2.0 * std::numbers::pi / response;
    const double envelope = 1.0 / std::sqrt(1.0 - dampingFraction * dampingFraction);
    // Solves envelope * exp(-decay * t) = kSettledWithin for t. For response 0.35 and damping
    // 0.85, omega is about 17.95 and the envelope 1.90, so t = ln(1898) / 15.26, about 0.495 s, or
    // 495 ms.
    return std::log(envelope / kSettledWithin) / (dampingFraction * omega);
}

const LVMotion::Animation& LVMotion::standard()
{
    static const Animation animation = springAnimation(kStandard, &standardCurve);
    return animation;
}

const LVMotion::Animation& LVMotion::fade()
{
    static const Animation animation{250, QEasingCurve(QEasingCurve::InOutQuad)};
    return animation;
}

const LVMotion::Animation& LVMotion::snappy()
{
    static const Animation animation = springAnimation(kSnappy, &snappyCurve);
    return animation;
}

const LVMotion::SymbolBounce& LVMotion::bounce()
{
    static const SymbolBounce bounce;
    return bounce;
}

} // namespace lv
