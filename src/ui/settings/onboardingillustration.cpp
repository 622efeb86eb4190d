/*
 * Draws photos, an arrow and a folder with a badge in a row, and registers the photos, the arrow
 * and the badge with one OnboardingReveal. The folder is not registered and so takes no part in
 * the reveal. The constructor applies the starting state, and setRevealed() passes later ones to
 * the same object.
 */
#include "ui/settings/onboardingillustration.h"

#include "ui/design/lvpalette.h"
#include "ui/settings/onboardingreveal.h"
#include "ui/settings/revealsymbol.h"

#include <QHBoxLayout>

namespace lv {

namespace {

constexpr int kFolderSize = 28;
constexpr int kBadgeSize = 16;
constexpr int kBadgeOffset = 6;

} // namespace

OnboardingIllustration::OnboardingIllustration(bool revealed, bool reduceMotion, QWidget* parent)
    : QWidget(parent)
    , m_reveal(new OnboardingReveal(this))
{
    // Colours are read from the palette once, here; this class does not update them when the
    // palette changes.
    const QColor tint = LvPalette::accent(palette());
    m_photos = new RevealSymbol(QStringLiteral("photo.stack"), 24, tint, this);
    m_arrow = new RevealSymbol(QStringLiteral("arrow.right"), 20, LvPalette::secondary(palette()), this);
    auto* folder = new QWidget(this);
    // Room for the badge to stick out past the folder symbol: 28 + 6 = 34 each way.
    folder->setFixedSize(kFolderSize + kBadgeOffset, kFolderSize + kBadgeOffset);
    auto* folderSymbol = new RevealSymbol(QStringLiteral("folder.fill"), kFolderSize, tint, folder);
    folderSymbol->setGeometry(0, 0, kFolderSize, kFolderSize);
    // Created after the folder symbol, so it is stacked above it where the two overlap.
    m_badge = new RevealSymbol(QStringLiteral("checkmark.circle.fill"), kBadgeSize, LvPalette::green(), folder);
    // The offset is 28 - 16 + 6 = 18, so the badge spans 18 to 34 and ends at the holder's bottom
    // right corner.
    m_badge->setGeometry(kFolderSize - kBadgeSize + kBadgeOffset, kFolderSize - kBadgeSize + kBadgeOffset, kBadgeSize,
                         kBadgeSize);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(28);
    layout->addWidget(m_photos, 0, Qt::AlignVCenter);
    layout->addWidget(m_arrow, 0, Qt::AlignVCenter);
    layout->addWidget(folder, 0, Qt::AlignVCenter);
    setAccessibleName(QString());

    m_reveal->add(m_photos, m_photos, {1, -24}, {300, 300});
    m_reveal->add(m_arrow, nullptr, {}, {300, 300});
    m_reveal->add(m_badge, m_badge, {0.6, 0}, {250, 600});
    m_reveal->apply(revealed, reduceMotion);
}

void OnboardingIllustration::setRevealed(bool revealed, bool reduceMotion)
{
    m_reveal->apply(revealed, reduceMotion);
}

} // namespace lv
