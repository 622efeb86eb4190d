#pragma once

#include <QWidget>

class QLabel;

namespace lv {

class OnboardingIllustration;
class OnboardingReveal;
class RevealSymbol;

// The welcome at the top of the onboarding page: symbol, title, subtitle and the
// illustration, each fading in on the reveal.
class OnboardingIntroHeader : public QWidget {
    Q_OBJECT

public:
    OnboardingIntroHeader(bool revealed, bool reduceMotion, QWidget* parent = nullptr);

    void setRevealed(bool revealed, bool reduceMotion);
    bool isRevealed() const;
    const OnboardingReveal& reveal() const { return *m_reveal; }
    OnboardingIllustration& illustration() const { return *m_illustration; }
    RevealSymbol* symbol() const { return m_symbol; }
    QLabel* title() const { return m_title; }
    QLabel* subtitle() const { return m_subtitle; }

private:
    OnboardingReveal* m_reveal = nullptr;
    RevealSymbol* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    OnboardingIllustration* m_illustration = nullptr;
};

} // namespace lv
