/*
 * Lays out and paints a rounded orange banner whose symbol and texts come from a subclass, since
 * the constructor is protected. The symbol stands beside a column of title, message and button. A
 * click on the button is passed on as tapped, so a listener can connect to the banner alone.
 */
#include "ui/settings/recoverybanner.h"

#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/settings/settingsform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

RecoveryBanner::RecoveryBanner(const QString& symbol, const QString& title, const QString& message,
                               const QString& button, QWidget* parent)
    : QWidget(parent)
    , m_button(new QPushButton(button, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    auto* symbolView = new SymbolView(symbol, 20, this);
    symbolView->setColour(LvPalette::orange());
    layout->addWidget(symbolView, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Typography::font(Typography::Style::headline));
    texts->addWidget(heading);
    // The caption helper supplies wrapping, plain text and the secondary colour; only its font is
    // replaced.
    QLabel* body = SettingsForm::caption(message, this);
    body->setFont(Typography::font(Typography::Style::callout));
    texts->addWidget(body);
    auto* buttons = new QHBoxLayout();
    // The stretch takes the free width and pushes the button to the trailing edge.
    buttons->addStretch();
    buttons->addWidget(m_button);
    texts->addLayout(buttons);
    layout->addLayout(texts, 1);
    connect(m_button, &QPushButton::clicked, this, &RecoveryBanner::tapped);
}

void RecoveryBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A 1-pixel pen straddles its path, so the path is inset by half a pixel: at a width of 300 it
    // runs from 0.5 to 299.5, and the stroke covers 0 to 300 without being clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, LvPalette::withOpacity(LvPalette::orange(), 0.1));
    painter.setPen(QPen(LvPalette::withOpacity(LvPalette::orange(), 0.4), 1));
    painter.drawPath(shape);
}

} // namespace lv
