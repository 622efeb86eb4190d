/*
 * Sizes, paints and handles input for the rows of the issues list, each either a section header or
 * an issue. The Retry button is no widget: retryButtonRect() works out its place, and painting,
 * tooltips and mouse handling all ask it. sizeHint(), paintIssue() and retryButtonRect() each add
 * up the same heights and gaps by themselves, so a change to the layout has to be made in all
 * three. Mouse clicks and pressRetry() both end in retryClicked, and only while the row's Retry is
 * enabled.
 */
#include "ui/export/exportissuedelegate.h"

#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/design/typography.h"
#include "ui/export/exportissuerow.h"
#include "ui/export/exportissuesmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace lv {

namespace {

constexpr int kMargin = 16;
constexpr int kSpacing = 4;
constexpr int kPadding = 6;
constexpr int kHeaderHeight = 34;
constexpr int kSymbolSize = 14;

QColor tintColour(ExportIssuesPresentation::Tint tint, const QPalette& palette)
{
    switch (tint) {
    case ExportIssuesPresentation::Tint::orange:
        return LvPalette::orange();
    case ExportIssuesPresentation::Tint::red:
        return LvPalette::red();
    case ExportIssuesPresentation::Tint::secondary:
        break;
    }
    return LvPalette::secondary(palette);
}

} // namespace

// The heights and the button's size are measured once along with the fonts. The button's width
// comes from the word "Retry", which must stay the same as the text in paintRetryButton().
struct ExportIssueDelegate::Fonts {
    QFont callout = Typography::font(Typography::Style::callout);
    QFont caption = Typography::font(Typography::Style::caption);
    QFont header = Typography::font(Typography::Style::headline);
    int calloutHeight = QFontMetrics(callout).height();
    int captionHeight = QFontMetrics(caption).height();
    int buttonHeight = QFontMetrics(caption).height() + 8;
    int buttonWidth = QFontMetrics(caption).horizontalAdvance(u"Retry"_qs) + 24;
};

ExportIssueDelegate::ExportIssueDelegate(const ExportIssuesModel& model, std::function<Date()> now, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_now(std::move(now))
{
}

const ExportIssueDelegate::Fonts& ExportIssueDelegate::fonts() const
{
    // Made at the first call, since font metrics need a running QGuiApplication, then shared by
    // all delegates and left unchanged.
    static const Fonts shared;
    return shared;
}

// The index must be an issue row, because the model's pointer is dereferenced untested. Callers
// first rule out headers through header(), issue() or a valid button rectangle.
ExportIssueRow ExportIssueDelegate::rowAt(const QModelIndex& index) const
{
    const ExportIssuesPresentation& presentation = m_model.presentation();
    return ExportIssueRow(*m_model.issue(index.row()), presentation.canRetry, presentation.autoExportEnabled);
}

int ExportIssueDelegate::explanationHeight(const QString& text, int width) const
{
    // The font is not part of the key because fonts() never changes. Each new width adds its own
    // entries.
    const auto key = qMakePair(text, width);
    if (const auto known = m_explanationHeights.constFind(key); known != m_explanationHeights.cend())
        return *known;
    const int height =
        QFontMetrics(fonts().callout).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height();
    m_explanationHeights.insert(key, height);
    return height;
}

QSize ExportIssueDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = option.rect.width();
    if (m_model.header(index.row()))
        return {width, kHeaderHeight};
    const ExportIssueRow row = rowAt(index);
    const Fonts& f = fonts();
    // A row 300 wide gives 268, the same as area.width() in paintIssue(), so both use the same
    // cached height. Below 112 the floor of 80 applies.
    const int textWidth = std::max(80, width - 2 * kMargin);
    // The three gaps follow the title, the scope and the explanation. With callout 16, caption 13,
    // an explanation of 32 and a button of 13 + 8 = 21, this is 12 + 32 + 32 + 21 + 12 = 109; a
    // hint adds 4 + 13 and makes it 126.
    int height = 2 * kPadding + 2 * f.calloutHeight + explanationHeight(row.explanation(), textWidth)
        + std::max(f.captionHeight, row.offersRetry() ? f.buttonHeight : 0) + 3 * kSpacing;
    if (row.hint())
        height += kSpacing + f.captionHeight;
    return {width, height};
}

void ExportIssueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view paints all rows with one painter, so pen and font changes must not leak into the
    // next row.
    painter->save();
    if (m_model.header(index.row()))
        paintHeader(painter, option, index);
    else
        paintIssue(painter, option, index);
    painter->restore();
}

void ExportIssueDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const ExportIssuesPresentation::Section& section = *m_model.header(index.row());
    // Taking 8 off the top centres the symbol and texts in the lower 26 of the header's 34 pixels.
    const QRect rect = option.rect.adjusted(kMargin, 8, -kMargin, 0);
    const QColor tint = tintColour(ExportIssuesPresentation::categoryTint(section.category), option.palette);
    const QPixmap symbol = Icons::pixmap(ExportIssuesPresentation::categorySymbol(section.category), kSymbolSize,
                                         tint, painter->device()->devicePixelRatioF());
    painter->drawPixmap(rect.left(), rect.center().y() - kSymbolSize / 2, symbol);
    painter->setFont(fonts().header);
    const QString title = ExportIssuesPresentation::categoryTitle(section.category);
    QRect textRect = rect.adjusted(kSymbolSize + 6, 0, 0, 0);
    painter->setPen(LvPalette::primary(option.palette));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    // The count starts 6 pixels after the measured end of the title, in its own colour.
    textRect.setLeft(textRect.left() + QFontMetrics(fonts().header).horizontalAdvance(title) + 6);
    painter->setPen(LvPalette::secondary(option.palette));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      u"("_qs + QString::number(section.issues.size()) + u")"_qs);
}

void ExportIssueDelegate::paintIssue(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const ExportIssueRow row = rowAt(index);
    const Fonts& f = fonts();
    const QPalette& palette = option.palette;
    // A filled row, not a line: a translucent pen is drawn pixel by pixel on the raster engine's pool.
    painter->fillRect(QRect(option.rect.left() + kMargin, option.rect.bottom(), option.rect.width() - 2 * kMargin, 1),
                      LvPalette::withOpacity(LvPalette::primary(palette), 0.1));
    const QRect area = option.rect.adjusted(kMargin, kPadding, -kMargin, -kPadding);
    int y = area.top();

    painter->setFont(f.caption);
    QRect attemptsRect;
    // Drawn before the title because drawText() reports the space it used. With an area of 268 and
    // attempts 50 wide, the title gets 268 - 58 = 210; without attempts the rectangle stays
    // invalid and the title gets the full width.
    if (const std::optional<QString> attempts = row.attemptsText()) {
        painter->setPen(LvPalette::secondary(palette));
        painter->drawText(QRect(area.left(), y, area.width(), f.calloutHeight), Qt::AlignRight | Qt::AlignVCenter,
                          *attempts, &attemptsRect);
    }
    painter->setFont(f.callout);
    painter->setPen(LvPalette::secondary(palette));
    const int titleWidth = area.width() - (attemptsRect.isValid() ? attemptsRect.width() + 8 : 0);
    const QFontMetrics callout(f.callout);
    // Eliding in the middle keeps both the start and the end of a long title readable.
    painter->drawText(QRect(area.left(), y, titleWidth, f.calloutHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      callout.elidedText(row.title(option.locale), Qt::ElideMiddle, titleWidth));
    y += f.calloutHeight + kSpacing;
    painter->drawText(QRect(area.left(), y, area.width(), f.calloutHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      callout.elidedText(row.scopeLabel(), Qt::ElideRight, area.width()));
    y += f.calloutHeight + kSpacing;
    const QString explanation = row.explanation();
    // Measured with the same font, width and wrap flag as the drawing below, so the text fits its
    // rectangle.
    const int explanationLines = explanationHeight(explanation, area.width());
    painter->setPen(LvPalette::primary(palette));
    painter->drawText(QRect(area.left(), y, area.width(), explanationLines), Qt::TextWordWrap, explanation);
    y += explanationLines + kSpacing;

    const int statusHeight = std::max(f.captionHeight, row.offersRetry() ? f.buttonHeight : 0);
    // Takes the whole row rectangle, not the area, because the function applies the margins
    // itself. Its top works out to the present y.
    const QRect button = retryButtonRect(option.rect, index);
    painter->setFont(f.caption);
    painter->setPen(LvPalette::secondary(palette));
    // Counts each status text made, as the text is built anew at every paint.
    ++m_statusTexts;
    const int statusWidth = area.width() - (button.isValid() ? button.width() + 8 : 0);
    painter->drawText(QRect(area.left(), y, statusWidth, statusHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(f.caption).elidedText(row.statusText(m_now(), m_formatter), Qt::ElideRight,
                                                         statusWidth));
    if (button.isValid())
        paintRetryButton(painter, option, button, row.isRetryEnabled());
    y += statusHeight + kSpacing;
    if (const std::optional<QString> hint = row.hint()) {
        painter->setPen(LvPalette::secondary(palette));
        painter->drawText(QRect(area.left(), y, area.width(), f.captionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          *hint);
    }
}

void ExportIssueDelegate::paintRetryButton(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                           bool enabled) const
{
    QStyleOptionButton button;
    button.rect = rect;
    button.text = u"Retry"_qs;
    button.palette = option.palette;
    button.fontMetrics = QFontMetrics(fonts().caption);
    // Without State_Enabled the style draws the button as disabled.
    button.state = enabled ? QStyle::State_Enabled | QStyle::State_Raised : QStyle::State_Raised;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    painter->setFont(fonts().caption);
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

QRect ExportIssueDelegate::retryButtonRect(const QRect& rowRect, const QModelIndex& index) const
{
    if (!m_model.issue(index.row()) || !rowAt(index).offersRetry())
        return {};
    const Fonts& f = fonts();
    const QRect area = rowRect.adjusted(kMargin, kPadding, -kMargin, -kPadding);
    const ExportIssueRow row = rowAt(index);
    const int top = area.top() + 2 * (f.calloutHeight + kSpacing) + explanationHeight(row.explanation(), area.width())
        + kSpacing;
    // QRect::right() is the last pixel inside, hence the + 1: with right at 283 and a width of 60
    // the button starts at 224 and covers 224 to 283.
    return {area.right() - f.buttonWidth + 1, top, f.buttonWidth, f.buttonHeight};
}

bool ExportIssueDelegate::pressRetry(const QModelIndex& index)
{
    // The issue is tested first, since rowAt() must not be called for a header row.
    if (!m_model.issue(index.row()) || !rowAt(index).offersRetry())
        return false;
    if (rowAt(index).isRetryEnabled())
        emit retryClicked(*m_model.issue(index.row()));
    // True also for a disabled Retry: the press counts as handled, though nothing was emitted.
    return true;
}

bool ExportIssueDelegate::canPressRetry(const QModelIndex& index) const
{
    if (!m_model.issue(index.row()))
        return false;
    const ExportIssueRow row = rowAt(index);
    return row.offersRetry() && row.isRetryEnabled();
}

bool ExportIssueDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    // Header rows and rows without Retry have an empty rectangle, which contains no point, so they
    // get the default help.
    if (event->type() != QEvent::ToolTip || !retryButtonRect(option.rect, index).contains(event->pos()))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), QString::fromLatin1(ExportIssueRow::kRetryHelp), view->viewport());
    return true;
}

bool ExportIssueDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    // Only Space is taken here; other keys return false as unhandled.
    if (event->type() == QEvent::KeyPress)
        return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && pressRetry(index);
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect button = retryButtonRect(option.rect, index);
    if (!button.isValid() || !button.contains(mouse->position().toPoint()) || mouse->button() != Qt::LeftButton)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // The persistent index follows its row if the model moves it before the release, and turns
        // invalid if the row is removed, so the release then matches nothing.
        m_pressed = index;
        return true;
    }
    const bool clicked = m_pressed == index;
    // Cleared after the comparison, so one press gives at most one click. In a double click the
    // second press arrives as another event type and is not recorded, so the second release emits
    // nothing.
    m_pressed = QPersistentModelIndex();
    if (clicked && rowAt(index).isRetryEnabled())
        emit retryClicked(*m_model.issue(index.row()));
    return true;
}

} // namespace lv
