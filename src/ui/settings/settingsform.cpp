/*
 * Assembles settings pages from a few shared pieces. A page calls column first, then passes the
 * returned layout to section and footer, which append to it in call order; the rows of a section
 * go into its sectionLayout.
 */
#include "ui/settings/settingsform.h"

#include "ui/design/typography.h"
#include "ui/settings/settingslabels.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lv {

QVBoxLayout* SettingsForm::column(QWidget* owner, QScrollArea** area)
{
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long captions wrap instead of scrolling
    // sideways.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    if (area)
        *area = scroll;
    return column;
}

QGroupBox* SettingsForm::section(QVBoxLayout* column, const QString& title)
{
    // The parent is the widget the layout is installed on, so the column must already belong to
    // one, as those from column() do.
    auto* box = new QGroupBox(title, column->parentWidget());
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(12);
    column->addWidget(box);
    return box;
}

QVBoxLayout* SettingsForm::sectionLayout(QGroupBox* section)
{
    // The cast is unchecked and holds for boxes made by section(), which installs a QVBoxLayout.
    return static_cast<QVBoxLayout*>(section->layout());
}

QLabel* SettingsForm::caption(const QString& text, QWidget* parent)
{
    return styledLabel(text, Typography::Style::caption, parent, true);
}

QLabel* SettingsForm::footer(QVBoxLayout* column, const QString& text)
{
    QLabel* label = caption(text, column->parentWidget());
    label->setContentsMargins(4, 0, 4, 8);
    column->addWidget(label);
    return label;
}

} // namespace lv
