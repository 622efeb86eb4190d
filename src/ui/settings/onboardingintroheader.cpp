/*
 * Stacks the symbol, title, subtitle and illustration in one column and fades the first three in
 * through a single OnboardingReveal. The illustration is handed the same two flags and runs a
 * reveal of its own, so setRevealed has to drive both.
 */
#include "ui/settings/onboardingintroheader.h"

#include "ui/design/lvpalette.h"
#include "ui/settings/settingslabels.h"
#include "ui/settings/onboardingillustration.h"
#include "ui/settings/onboardingreveal.h"
#include "ui/settings/revealsymbol.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lv {

OnboardingIntroHeader::OnboardingIntroHeader(bool revealed, bool reduceMotion, QWidget* parent)
    : QWidget(parent)
    , m_reveal(new OnboardingReveal(this))
{
    m_symbol = new RevealSymbol(QStringLiteral("photo.on.rectangle.angled"), 80, LvPalette::accent(palette()), this);
    m_title = styledLabel(QStringLiteral("Welcome to Lumvale"), Typography::Style::largeTitle, this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_subtitle = styledLabel(QStringLiteral("Back up your photo library to any drive."), Typography::Style::title3,
                             this, true);
    m_title->setAlignment(Qt::AlignHCenter);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_illustration = new OnboardingIllustration(revealed, reduceMotion, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    layout->addWidget(m_illustration, 0, Qt::AlignHCenter);

    // The starts are staggered: the symbol runs from 0 to 350 ms while growing from 0.92 (73.6 of
    // its 80 pixels), the title from 80 to 380 ms and the subtitle from 160 to 460 ms.
    m_reveal->add(m_symbol, m_symbol, {0.92, 0}, {350, 0});
    m_reveal->add(m_title, nullptr, {}, {300, 80});
    m_reveal->add(m_subtitle, nullptr, {}, {300, 160});
    m_reveal->apply(revealed, reduceMotion);
}

void OnboardingIntroHeader::setRevealed(bool revealed, bool reduceMotion)
{
    m_reveal->apply(revealed, reduceMotion);
    m_illustration->setRevealed(revealed, reduceMotion);
}

bool OnboardingIntroHeader::isRevealed() const
{
    // True from the moment a reveal starts, not from the end of its animation.
    return m_reveal->isRevealed();
}

} // namespace lv
