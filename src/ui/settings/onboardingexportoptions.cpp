/*
 * Builds a column of two radio buttons and two check boxes and reports changes to them through the
 * single changed() signal. The buttons themselves hold the state: the getters read them directly,
 * so a listener asks for the current values after the signal. The constructor installs the layout
 * first, and addOption() then appends each check box with its explanation to it.
 */
#include "ui/settings/onboardingexportoptions.h"

#include "ui/settings/settingslabels.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace lv {

OnboardingExportOptions::OnboardingExportOptions(QWidget* parent)
    : QWidget(parent)
    , m_everything(new QRadioButton(QStringLiteral("Everything (Recommended)"), this))
    , m_pickMonths(new QRadioButton(QStringLiteral("Let me pick months"), this))
{
    // The group is exclusive by default, so checking one radio button unchecks the other.
    auto* choice = new QButtonGroup(this);
    choice->addButton(m_everything);
    choice->addButton(m_pickMonths);
    m_everything->setChecked(true);
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* radios = new QVBoxLayout;
    radios->setSpacing(4);
    radios->addWidget(m_everything);
    radios->addWidget(m_pickMonths);
    layout->addLayout(radios);
    m_includeOriginals = addOption(
        QStringLiteral("Include originals for edited photos"),
        QStringLiteral("Off: one file per photo. On: also keep original copies for photos you've edited."));
    m_convertHEIC = addOption(QStringLiteral("Convert HEIC to JPEG"),
                              QStringLiteral("Off: HEIC captures keep their format. On: re-encode HEIC captures as "
                                             "JPEG on export. Non-HEIC photos are unaffected."));
    // One radio button is enough: picking the other switches this one off, which emits toggled as
    // well. Connecting both would send changed() twice for one click.
    connect(m_everything, &QRadioButton::toggled, this, &OnboardingExportOptions::changed);
    connect(m_includeOriginals, &QCheckBox::toggled, this, &OnboardingExportOptions::changed);
    connect(m_convertHEIC, &QCheckBox::toggled, this, &OnboardingExportOptions::changed);
}

// Needs the QVBoxLayout already installed on this widget, since the unchecked cast at the end
// relies on it. The order of calls is the order on the page.
QCheckBox* OnboardingExportOptions::addOption(const QString& title, const QString& caption)
{
    auto* box = new QCheckBox(title, this);
    QLabel* explanation = styledLabel(caption, Typography::Style::caption, this, true);
    // Under the box's text rather than under its indicator, at a fixed width so
    // that the wrapped lines get the height they need.
    const int indent = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
        + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    // With an indicator 16 wide and a spacing of 6, for example, the indent is 22 and the text
    // gets 298 of the 320.
    explanation->setFixedWidth(kWidth - indent);
    // Computed once from the present text and font, so changing either later would call for a new
    // height.
    explanation->setMinimumHeight(explanation->heightForWidth(kWidth - indent));
    auto* indented = new QHBoxLayout;
    indented->setContentsMargins(indent, 0, 0, 0);
    indented->addWidget(explanation);
    auto* group = new QVBoxLayout;
    group->setSpacing(4);
    group->addWidget(box);
    group->addLayout(indented);
    static_cast<QVBoxLayout*>(layout())->addLayout(group);
    return box;
}

bool OnboardingExportOptions::exportAll() const
{
    return m_everything->isChecked();
}

bool OnboardingExportOptions::includeOriginals() const
{
    return m_includeOriginals->isChecked();
}

bool OnboardingExportOptions::convertHEICToJPEG() const
{
    return m_convertHEIC->isChecked();
}

} // namespace lv
