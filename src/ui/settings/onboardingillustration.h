#pragma once

#include <QWidget>

namespace lv {

class OnboardingReveal;
class RevealSymbol;

// Photos going into a folder that bears a check mark, revealed with the header.
class OnboardingIllustration : public QWidget {
    Q_OBJECT

public:
    OnboardingIllustration(bool revealed, bool reduceMotion, QWidget* parent = nullptr);

    void setRevealed(bool revealed, bool reduceMotion);
    const OnboardingReveal& reveal() const { return *m_reveal; }
    RevealSymbol* photos() const { return m_photos; }
    RevealSymbol* arrow() const { return m_arrow; }
    RevealSymbol* badge() const { return m_badge; }

private:
    OnboardingReveal* m_reveal = nullptr;
    RevealSymbol* m_photos = nullptr;
    RevealSymbol* m_arrow = nullptr;
    RevealSymbol* m_badge = nullptr;
};

} // namespace lv
