/*
 * Builds a vertical layout with an optional heading row on top and paints the panel surface behind
 * it. The heading label is recognised by its object name: an accessibility factory, installed with
 * the first titled card, answers for labels of that name. Painting reads the accessibility
 * settings afresh each time, so a settings change needs no more than a repaint.
 */
#include "ui/design/lvcard.h"

#include "platform/system/accessibilitysettings.h"
#include "ui/design/surfacepainter.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lv {

namespace {

// A card's header is announced as a heading, with its title.
class AccessibleCardHeader : public QAccessibleWidget {
public:
    explicit AccessibleCardHeader(QLabel* header)
        : QAccessibleWidget(header, QAccessible::Heading)
    {
    }
    // The name comes from the label's current text, so a later setText() is announced without
    // updating the accessible name as well.
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? static_cast<QLabel*>(widget())->text() : QAccessibleWidget::text(kind);
    }
};

// Qt asks installed factories for each object that needs an interface; returning null for other
// labels leaves them to the remaining factories and Qt's own.
QAccessibleInterface* accessibleHeading(const QString& className, QObject* object)
{
    if (className == QLatin1String("QLabel") && object->objectName() == QLatin1String(LVCard::kHeaderName))
        return new AccessibleCardHeader(static_cast<QLabel*>(object));
    return nullptr;
}

} // namespace

LVCard::LVCard(const AccessibilitySettings& settings, std::optional<QString> title,
               std::optional<QString> systemImage, QWidget* parent)
    : QFrame(parent)
    , m_settings(settings)
    , m_layout(new QVBoxLayout(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_layout->setSpacing(kSpacing);
    m_layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // A symbol belongs to the heading row, so one passed without a title is not shown.
    if (title) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        if (systemImage) {
            // The symbol is as tall as a line of the headline font, so both fill the row evenly.
            m_symbol = new SymbolView(*systemImage, QFontMetrics(Typography::font(Typography::Style::headline)).height());
            m_symbol->setColour(palette().color(QPalette::WindowText));
            row->addWidget(m_symbol);
        }
        // The static's initialiser runs once per process, so further cards do not install the
        // factory again.
        static const bool headingInstalled = (QAccessible::installFactory(accessibleHeading), true);
        Q_UNUSED(headingInstalled);
        // Named before its text: setting the text may already ask for its accessible interface.
        m_header = new QLabel;
        m_header->setObjectName(QString::fromLatin1(kHeaderName));
        // Plain text keeps a title that looks like markup from being interpreted.
        m_header->setTextFormat(Qt::PlainText);
        m_header->setText(*title);
        m_header->setFont(Typography::font(Typography::Style::headline));
        m_header->setAccessibleName(*title);
        row->addWidget(m_header, 1);
        m_layout->addLayout(row);
    }
    // The loop takes both signals' addresses in one list, so they must have the same signature.
    // The qOverload picks the update() without arguments.
    for (auto signal : {&AccessibilitySettings::reduceTransparencyChanged, &AccessibilitySettings::increasedContrastChanged})
        connect(&m_settings, signal, this, qOverload<>(&QWidget::update));
}

void LVCard::addContent(QWidget* widget)
{
    m_layout->addWidget(widget);
}

void LVCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    SurfacePainter::paint(painter, {QRectF(rect()), kCornerRadius}, SurfaceRole::panel, m_settings, devicePixelRatioF(),
                          palette());
}

} // namespace lv
