/*
 * Stacks a check box over its caption and passes the box's toggled signal on as its own. A flip in
 * the box reaches listeners that way, while a value set from code goes through showChecked, which
 * mutes the box first.
 */
#include "ui/settings/settingstoggle.h"

#include "ui/settings/settingsform.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace lv {

SettingsToggle::SettingsToggle(const QString& title, const QString& explanation, QWidget* parent)
    : QWidget(parent)
    , m_box(new QCheckBox(title, this))
    , m_caption(SettingsForm::caption(explanation, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_box);
    // Below the box's text, not its indicator.
    const int indent = m_box->style()->pixelMetric(QStyle::PM_IndicatorWidth)
        + m_box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    m_caption->setContentsMargins(indent, 0, 0, 0);
    layout->addWidget(m_caption);
    connect(m_box, &QCheckBox::toggled, this, &SettingsToggle::toggled);
}

bool SettingsToggle::isChecked() const
{
    return m_box->isChecked();
}

void SettingsToggle::showChecked(bool checked)
{
    // The box emits nothing until this goes out of scope, so the signal forwarded in the
    // constructor isn't sent for a change made here.
    const QSignalBlocker quiet(m_box);
    m_box->setChecked(checked);
}

void SettingsToggle::setCaption(const QString& text)
{
    m_caption->setText(text);
}

} // namespace lv
