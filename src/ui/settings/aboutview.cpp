/*
 * Lays out the About pane once, in the constructor, as a single column; only the acknowledgements
 * sheet is made later, when its button is pressed. The links come from AppLinks and are given the
 * opener that m_opener points to, either the caller's or one the view owns. A QPointer tracks the
 * sheet, so it can delete itself on closing and be built afresh the next time.
 */
#include "ui/settings/aboutview.h"

#include "app/applinks.h"
#include "platform/system/urlopener.h"
#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/settings/acknowledgementsview.h"
#include "ui/settings/markdownlabel.h"
#include "ui/settings/settingslabels.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

constexpr int kIconSize = 96;

// Prefers the icon set on the application and falls back to a symbol in the accent colour. The
// view's device pixel ratio is passed on for sharp drawing: at a ratio of 2, the 96 point icon is
// asked for at 192 pixels a side.
QPixmap applicationIcon(const QWidget& view)
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        return icon.pixmap(QSize(kIconSize, kIconSize), view.devicePixelRatioF());
    return Icons::pixmap(QStringLiteral("photo.on.rectangle.angled"), kIconSize, LvPalette::accent(view.palette()),
                         view.devicePixelRatioF());
}

} // namespace

// m_ownOpener is declared before m_opener, so it is already filled when m_opener takes its
// pointer. It stays null when the caller passes an opener, which the view does not own and which
// must outlive its use by the links.
AboutView::AboutView(BundleInfo bundle, UrlOpener* opener, QString licencePath, QWidget* parent)
    : QWidget(parent)
    , m_ownOpener(opener ? nullptr : std::make_unique<ProductionUrlOpener>())
    , m_opener(opener ? opener : m_ownOpener.get())
    , m_licencePath(std::move(licencePath))
{
    auto* icon = new QLabel(this);
    icon->setPixmap(applicationIcon(*this));
    icon->setFixedSize(kIconSize, kIconSize);
    // QIcon may return a pixmap smaller than requested; scaling makes it fill the fixed square.
    icon->setScaledContents(true);
    QLabel* name = styledLabel(QStringLiteral("Lumvale"), Typography::Style::title, this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // A dash stands in when the bundle has no short version.
    m_version = styledLabel(QStringLiteral("Version ") + bundle.shortVersion.value_or(QStringLiteral("–")),
                            Typography::Style::callout, this, true);
    m_licence = styledLabel(QStringLiteral("Licence: GPL-3.0-or-later"), Typography::Style::callout, this, true);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    for (QLabel* label : {name, m_version, m_licence}) {
        label->setWordWrap(false);
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
    }
    layout->addSpacing(4);
    layout->addWidget(line);
    layout->addSpacing(4);
    auto* links = new QVBoxLayout;
    links->setSpacing(6);
    for (const AppLink& link : AppLinks::shared().aboutLinks()) {
        // Each link is written as Markdown, with the title in square brackets and the address in
        // round ones.
        auto* label = new MarkdownLabel(u'[' + link.title + QStringLiteral("](") + link.url.toString() + u')',
                                        Typography::Style::callout, *m_opener, this);
        label->setAlignment(Qt::AlignHCenter);
        links->addWidget(label);
        m_links.append(label);
    }
    m_acknowledgementsButton = new QPushButton(QStringLiteral("Acknowledgements…"), this);
    m_acknowledgementsButton->setFlat(true);
    m_acknowledgementsButton->setFont(Typography::font(Typography::Style::callout));
    QPalette linkColour = m_acknowledgementsButton->palette();
    linkColour.setColor(QPalette::ButtonText, linkColour.color(QPalette::Link));
    m_acknowledgementsButton->setPalette(linkColour);
    m_acknowledgementsButton->setCursor(Qt::PointingHandCursor);
    links->addWidget(m_acknowledgementsButton, 0, Qt::AlignHCenter);
    layout->addLayout(links);
    // 300 for the content plus the 40 margin on each side, 380 in all.
    setMinimumWidth(300 + 80);
    connect(m_acknowledgementsButton, &QPushButton::clicked, this, &AboutView::showAcknowledgements);
}

AboutView::~AboutView() = default;

AcknowledgementsView* AboutView::showAcknowledgements()
{
    // Pressing the button again while the sheet exists returns that same sheet.
    if (m_acknowledgements)
        return m_acknowledgements;
    m_acknowledgements = new AcknowledgementsView(m_licencePath, this);
    // Deletion clears the QPointer, so the next call builds a new sheet and reads the licence file
    // again.
    m_acknowledgements->setAttribute(Qt::WA_DeleteOnClose);
    m_acknowledgements->setWindowModality(Qt::WindowModal);
    m_acknowledgements->open();
    return m_acknowledgements;
}

} // namespace lv
