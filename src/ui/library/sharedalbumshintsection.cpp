/*
 * Builds a small hint with a dismiss button and keeps its visibility equal to two conditions: the
 * owner wants it, and the stored dismissal is not set. The button only writes the stored value;
 * hiding comes from the change signal of the defaults, so a dismissal written elsewhere through
 * the same object takes the same path. The constructor, setWanted() and that signal all end in
 * refresh().
 */
#include "ui/library/sharedalbumshintsection.h"

#include "platform/core/userdefaults.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// Plain text keeps QLabel from guessing at rich text, so markup characters would show as typed.
QLabel* label(const QString& text, Typography::Style style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(style));
    return label;
}

// Changes only the text colour in a copy of the widget's palette; the other roles stay as they
// were.
void makeSecondary(QWidget* widget)
{
    QPalette secondary = widget->palette();
    secondary.setColor(QPalette::WindowText, LvPalette::secondary(widget->palette()));
    widget->setPalette(secondary);
}

} // namespace

SharedAlbumsHintSection::SharedAlbumsHintSection(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_defaults(defaults)
{
    QLabel* header = label(QStringLiteral("Shared Albums"), Typography::Style::subheadline, this);
    QFont headerFont = header->font();
    headerFont.setWeight(QFont::DemiBold);
    header->setFont(headerFont);
    makeSecondary(header);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    auto* symbol = new SymbolView(QStringLiteral("person.2.crop.square.stack"), 14, this);
    titleRow->addWidget(symbol, 0, Qt::AlignTop);
    QLabel* title = label(QStringLiteral("Shared albums missing?"), Typography::Style::callout, this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title, 1);
    QLabel* text = label(QStringLiteral("Shared albums appear here once your photo library holds them."),
                         Typography::Style::caption, this);
    text->setWordWrap(true);
    makeSecondary(text);
    auto* dismiss = new QPushButton(QStringLiteral("Don't show again"), this);
    dismiss->setObjectName(QStringLiteral("shared-albums-hint-dismiss"));
    dismiss->setFont(Typography::font(Typography::Style::caption));
    auto* buttons = new QHBoxLayout();
    // The stretch takes the free width and pushes the button to the trailing edge.
    buttons->addStretch(1);
    buttons->addWidget(dismiss);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(6);
    layout->addWidget(header);
    layout->addLayout(titleRow);
    layout->addWidget(text);
    layout->addLayout(buttons);

    connect(dismiss, &QPushButton::clicked, this, [this] { m_defaults.setValue(QString::fromUtf8(kDismissedKey), true); });
    // The signal reports changes of other keys too, so those are filtered out.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QString::fromUtf8(kDismissedKey))
            refresh();
    });
    // Applies a dismissal stored earlier before the owner first calls setWanted(), as the section
    // starts out wanted.
    refresh();
}

bool SharedAlbumsHintSection::isDismissed() const
{
    // Read from the defaults each time instead of being kept in a member, so there is no second
    // copy to fall out of step.
    return m_defaults.value(QString::fromUtf8(kDismissedKey)).toBool();
}

void SharedAlbumsHintSection::setWanted(bool wanted)
{
    m_wanted = wanted;
    refresh();
}

void SharedAlbumsHintSection::refresh()
{
    // Once dismissed, setWanted(true) leaves the section hidden, but the wish is remembered: if
    // the stored value turns false, the section shows again.
    setVisible(m_wanted && !isDismissed());
}

} // namespace lv
