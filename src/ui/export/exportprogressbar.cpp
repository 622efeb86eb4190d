/*
 * Shows how a manual export is going, then its outcome, in a bar that is hidden when there is
 * nothing to tell. The constructor builds the rows once; refresh maps the progress state's
 * presentation to one kind of content, shows the matching rows and fills them, through showActive
 * or showSummary for the larger ones. m_shownSummaryId links the parts: showSummary compares it
 * with the incoming summary, and the dismiss and issues buttons act on it. A view task keyed by
 * the summary's id dismisses a summary without problems after a delay. The import button also
 * follows the export manager's signals.
 */
#include "ui/export/exportprogressbar.h"

#include "export/exportmanager.h"
#include "export/importcoordinating.h"
#include "model/selection/settingstab.h"
#include "platform/async/cancellation.h"
#include "platform/core/userdefaults.h"
#include "ui/design/appeartransitionmodifier.h"
#include "ui/design/clocksleep.h"
#include "ui/design/elidedlabel.h"
#include "ui/design/icons.h"
#include "ui/design/lvpalette.h"
#include "ui/design/surfacepainter.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/export/exportprogressfill.h"
#include "ui/export/exportsuccesscheckmark.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lv {

namespace {

constexpr int kSymbolSize = 13;
// Used both as the rows' vertical margin and in textRowHeight, so that the computed height stays
// in step with the layout.
constexpr int kRowPadding = 6;

QHBoxLayout* rowLayout(QWidget* row, int spacing)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, kRowPadding, 16, kRowPadding);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* secondaryLabel(QWidget* owner)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    // The label has no parent yet, so the colour comes from the owner's palette; the layout it is
    // added to gives it a parent later.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, LvPalette::secondary(owner->palette()));
    label->setPalette(palette);
    return label;
}

SymbolView* symbol(const QString& name, const QColor& colour)
{
    auto* view = new SymbolView(name, kSymbolSize);
    view->setColour(colour);
    return view;
}

// The width the count reaches at the end, each digit as wide as the widest, so
// that it holds while the count grows whatever the font's digits.
int finishedCountWidth(const QFontMetrics& metrics, QString finished)
{
    QChar widest = u'0';
    for (QChar digit = u'1'; digit <= u'9'; digit = QChar(digit.unicode() + 1)) {
        if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(widest))
            widest = digit;
    }
    // With 4 as the widest digit, "120/120 assets" is measured as "444/444 assets"; the slash and
    // the letters keep their own widths.
    for (QChar& character : finished) {
        if (character.isDigit())
            character = widest;
    }
    return metrics.horizontalAdvance(finished);
}

// A line of text at the font as its glyphs are drawn (fractional metrics rounded up, so a
// scaled display cannot draw it taller), one pixel below the descent, and the padding.
int textRowHeight(const QFont& font)
{
    // A font height of 14.3 gives 15 + 1 + 12 = 28.
    return int(std::ceil(QFontMetricsF(font).height())) + 1 + 2 * kRowPadding;
}

QString countOf(qint64 completed, qint64 total)
{
    return QStringLiteral("%1/%2 assets").arg(completed).arg(total);
}

} // namespace

ExportProgressBar::ExportProgressBar(const AppEnvironment& environment, Options options, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_options(std::move(options))
    , m_content(ExportProgressPresentation::Hidden{})
    , m_autoDismiss(this, [self = QPointer<ExportProgressBar>(this)](const std::optional<QUuid>&) {
        return dismissWhenSettled(self, self ? self->m_options.successDelay : SuccessDelay());
    })
{
    // Options may bring their own wait; otherwise the success delay runs on the environment's
    // clock, which must then be present and outlive the bar's waits.
    if (!m_options.successDelay) {
        AutoSyncClock* clock = m_environment.clock;
        m_options.successDelay = [clock] { return sleepOn(*clock, kSuccessDelaySeconds); };
    }
    setFont(Typography::font(Typography::Style::caption, font()));
    auto* layout = new QVBoxLayout(this);
    // The bottom pixel stays free of rows, so the divider from paintEvent is not covered.
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(0);
    m_emptyRow = makeEmptyRow();
    m_warningRow = makeWarningRow();
    m_progressRow = makeProgressRow();
    m_summaryRows = makeSummaryRows();
    for (QWidget* row : {m_emptyRow, m_warningRow, m_progressRow, m_summaryRows}) {
        // Hidden explicitly, a row stays so when the bar itself is shown, until refresh picks it.
        row->hide();
        layout->addWidget(row);
    }
    fitRowsToFont();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    hide();
    m_appear = new AppearTransitionModifier(this, *m_environment.accessibility);

    connect(m_environment.progressState, &ExportProgressState::presentationChanged, this, &ExportProgressBar::refresh);
    ExportManager* exports = m_environment.exportManager;
    // These four serve the import button alone, so a full refresh is spared; a changed version
    // selection alters the count's tooltip and needs one.
    for (auto changed : {&ExportManager::isRunningChanged, &ExportManager::queueCountChanged,
                         &ExportManager::isPreparingExportChanged, &ExportManager::isImportingChanged})
        connect(exports, changed, this, &ExportProgressBar::refreshImportButton);
    connect(exports, &ExportManager::versionSelectionChanged, this, &ExportProgressBar::refresh);
    // Last, since it uses the rows, m_appear and the dismiss task, and picks up a state that was
    // there before the signals were connected.
    refresh();
}

ExportProgressBar::~ExportProgressBar() = default;

QWidget* ExportProgressBar::makeEmptyRow()
{
    auto* row = new QWidget;
    QHBoxLayout* layout = rowLayout(row, 8);
    m_emptyMessage = new ElidedLabel;
    m_emptyMessage->setColour(LvPalette::secondary(palette()));
    layout->addWidget(symbol(QStringLiteral("checkmark.circle.fill"), LvPalette::green()));
    layout->addWidget(m_emptyMessage, 1);
    return row;
}

QWidget* ExportProgressBar::makeWarningRow()
{
    auto* row = new QWidget;
    QHBoxLayout* layout = rowLayout(row, 8);
    m_warningMessage = secondaryLabel(this);
    m_warningMessage->setWordWrap(true);
    m_warningMessage->setMaximumHeight(2 * m_warningMessage->fontMetrics().lineSpacing() + 2);
    layout->addWidget(symbol(QStringLiteral("exclamationmark.triangle.fill"), LvPalette::orange()));
    layout->addWidget(m_warningMessage, 1);
    return row;
}

QWidget* ExportProgressBar::makeProgressRow()
{
    auto* row = new QWidget;
    QHBoxLayout* layout = rowLayout(row, 12);
    m_fill = new ExportProgressFill(*m_environment.accessibility);
    m_count = new QLabel;
    m_count->setTextFormat(Qt::PlainText);
    // Fixed, so the label takes none of the spare width; showActive sets a minimum width for the
    // finished count.
    m_count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_activity = new QWidget;
    auto* activity = new QHBoxLayout(m_activity);
    activity->setContentsMargins(0, 0, 0, 0);
    activity->setSpacing(4);
    m_fileName = new ElidedLabel;
    m_fileName->setElideMode(Qt::ElideMiddle);
    m_fileName->setColour(LvPalette::secondary(palette()));
    m_renderActivity = secondaryLabel(this);
    activity->addWidget(m_fileName, 1);
    activity->addWidget(m_renderActivity);
    m_activity->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(m_fill, 2);
    layout->addWidget(m_count);
    layout->addWidget(m_activity, 1);
    return row;
}

QWidget* ExportProgressBar::makeSummaryRows()
{
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(4);
    // Kept as a member because showSummary later inserts a checkmark at its front.
    m_summaryHeader = new QHBoxLayout;
    m_summaryHeader->setSpacing(8);
    m_warningSymbol = symbol(QStringLiteral("exclamationmark.triangle.fill"), LvPalette::orange());
    m_summaryTitle = new QLabel;
    m_summaryTitle->setTextFormat(Qt::PlainText);
    m_viewIssues = new QPushButton(QStringLiteral("View Issues"));
    m_dismiss = new QToolButton;
    m_dismiss->setAutoRaise(true);
    m_dismiss->setIcon(Icons::pixmap(QStringLiteral("xmark"), 12, LvPalette::secondary(palette()), devicePixelRatioF()));
    m_dismiss->setToolTip(QStringLiteral("Dismiss export summary"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    m_summaryHeader->addWidget(m_warningSymbol);
    m_summaryHeader->addWidget(m_summaryTitle, 1);
    m_summaryHeader->addWidget(m_viewIssues);
    m_summaryHeader->addWidget(m_dismiss);
    m_failureMessage = secondaryLabel(this);
    m_failureMessage->setWordWrap(true);
    m_missingHint = secondaryLabel(this);
    m_missingHint->setWordWrap(true);
    m_missingHint->setText(
        QStringLiteral("Import Existing Backup updates the history so the next export can replace them."));
    m_import = new QPushButton(QStringLiteral("Import Existing Backup"));
    layout->addLayout(m_summaryHeader);
    layout->addWidget(m_failureMessage);
    layout->addWidget(m_missingHint);
    layout->addWidget(m_import, 0, Qt::AlignLeft);
    connect(m_viewIssues, &QPushButton::clicked, this, &ExportProgressBar::viewIssues);
    connect(m_dismiss, &QToolButton::clicked, this, [this] {
        // Does nothing unless a summary is on show, and names that one by its id.
        if (m_shownSummaryId)
            m_environment.progressState->dismissSummary(*m_shownSummaryId);
    });
    connect(m_import, &QPushButton::clicked, this, &ExportProgressBar::importExistingBackup);
    return rows;
}

bool ExportProgressBar::isTransitioning() const
{
    return m_appear->isAnimating();
}

QString ExportProgressBar::countText() const
{
    return m_count->text();
}

QString ExportProgressBar::currentFileName() const
{
    return m_fileName->text();
}

QString ExportProgressBar::activityAccessibleText() const
{
    return m_activity->accessibleName();
}

QString ExportProgressBar::renderActivityText() const
{
    // isHidden tells the label's own state; isVisible would also be false whenever the bar around
    // it is hidden.
    return m_renderActivity->isHidden() ? QString() : m_renderActivity->text();
}

QString ExportProgressBar::summaryText() const
{
    return m_summaryTitle->text();
}

void ExportProgressBar::refresh()
{
    const ExportProgressState::Presentation& presentation = m_environment.progressState->presentation();
    // Stored in the member because empty and summary below point into it; it must not be
    // reassigned before they are done with.
    m_content = ExportProgressPresentation::content(presentation);
    const auto* empty = std::get_if<ExportProgressPresentation::Empty>(&m_content);
    const auto* summary = std::get_if<ExportProgressPresentation::Summary>(&m_content);
    const bool active = std::holds_alternative<ExportProgressPresentation::Active>(m_content);
    m_emptyRow->setVisible(empty);
    m_warningRow->setVisible(active && presentation.queueWarningMessage);
    m_progressRow->setVisible(active);
    m_summaryRows->setVisible(summary);
    if (empty)
        m_emptyMessage->setText(empty->message);
    if (active)
        showActive(presentation);
    if (summary)
        showSummary(summary->summary);
    // Updated after showSummary, which needs the earlier id to tell a new summary from a refreshed
    // one. Any other content resets it, so the same summary returning later counts as new.
    m_shownSummaryId = summary ? std::optional(summary->summary.id) : std::nullopt;
    m_appear->setShown(!std::holds_alternative<ExportProgressPresentation::Hidden>(m_content));
    // The key stays the same while one summary is refreshed and changes with the next, so each
    // summary has a wait of its own.
    m_autoDismiss.setKey(presentation.manualSummary ? std::optional(presentation.manualSummary->id) : std::nullopt);
}

void ExportProgressBar::showActive(const ExportProgressState::Presentation& presentation)
{
    if (presentation.queueWarningMessage)
        m_warningMessage->setText(*presentation.queueWarningMessage);
    m_fill->setFraction(ExportProgressPresentation::fraction(presentation));
    m_count->setText(countOf(presentation.totalJobsCompleted, presentation.totalJobsEnqueued));
    const QString finished = countOf(presentation.totalJobsEnqueued, presentation.totalJobsEnqueued);
    // Reserves room for the final text: at "7/120 assets" the label is already as wide as "120/120
    // assets" needs, and its neighbours do not shift as digits are added.
    m_count->setMinimumWidth(finishedCountWidth(m_count->fontMetrics(), finished));
    m_count->setToolTip(ExportProgressPresentation::countHelp(m_environment.exportManager->includesOriginals()));
    m_fileName->setText(presentation.currentAssetFilename.value_or(QString()));
    m_renderActivity->setVisible(presentation.renderActivity.has_value());
    if (presentation.renderActivity) {
        m_renderActivity->setText(*presentation.renderActivity == RenderActivity::rendering
                                      ? QStringLiteral("(rendering…)")
                                      : QStringLiteral("(downloading…)"));
    }
    m_activity->setAccessibleName(
        ExportProgressPresentation::activityText(presentation.renderActivity, presentation.currentAssetFilename));
}

void ExportProgressBar::showSummary(const ManualExportSummary& summary)
{
    const bool problems = ExportProgressPresentation::hasProblems(summary);
    // A new summary gets a fresh checkmark, at index 0 and so ahead of the title; refreshes of the
    // same one keep theirs. With no id shown the comparison is unequal too, so the pointer is set
    // before it is used below.
    if (m_shownSummaryId != summary.id) {
        delete m_checkmark;
        m_checkmark = new ExportSuccessCheckmark(*m_environment.accessibility);
        m_summaryHeader->insertWidget(0, m_checkmark);
    }
    m_checkmark->setVisible(!problems);
    m_warningSymbol->setVisible(problems);
    m_summaryTitle->setText(summary.displayText());
    m_viewIssues->setVisible(summary.failedCount != 0 || summary.failureMessage);
    m_failureMessage->setVisible(summary.failureMessage.has_value());
    m_failureMessage->setText(summary.failureMessage.value_or(QString()));
    m_missingHint->setVisible(summary.missingFileCount >= 1);
    m_import->setVisible(summary.missingFileCount >= 1);
    refreshImportButton();
}

void ExportProgressBar::refreshImportButton()
{
    const ExportManager& exports = *m_environment.exportManager;
    // The button works only while neither export work nor another import is under way.
    m_import->setEnabled(!exports.hasExportWork() && !exports.isImporting());
}

void ExportProgressBar::viewIssues()
{
    if (!m_shownSummaryId || !m_environment.progressState->isSummaryVisible(*m_shownSummaryId))
        return;
    // Stored before the window opens, so that it can come up on the issues tab. An opener from the
    // options takes precedence; with neither set, just the tab choice is saved.
    m_environment.defaults->setValue(QString::fromLatin1(kSelectedSettingsTabKey), toRawValue(SettingsTab::exportIssues));
    if (m_options.settingsOpener)
        m_options.settingsOpener();
    else if (m_environment.openSettings)
        m_environment.openSettings();
}

void ExportProgressBar::importExistingBackup()
{
    ExportManager& exports = *m_environment.exportManager;
    exports.importCoordinator().startImport(false, false);
    // A fresh id makes each press differ from the request before.
    exports.setImportSheetRequest(QUuid::createUuid());
}

Task<void> ExportProgressBar::dismissWhenSettled(QPointer<ExportProgressBar> self, SuccessDelay delay)
{
    if (!self || !delay)
        co_return;
    // Copied, because the state may hold another summary by the time the wait ends.
    const std::optional<ManualExportSummary> summary = self->m_environment.progressState->presentation().manualSummary;
    // Summaries with problems get no timed dismissal.
    if (!summary || summary->isDismissed || ExportProgressPresentation::hasProblems(*summary))
        co_return;
    // From here on the coroutine needs the state and not the bar, so the state gets its own weak
    // pointer.
    const QPointer<ExportProgressState> state = self->m_environment.progressState;
    try {
        // A wait that throws ends the task with the summary left in place.
        co_await delay();
    } catch (const std::exception&) {
        co_return;
    }
    // A delay may return normally although the task was cancelled, so this is asked separately.
    if (co_await isCancelled() || !state)
        co_return;
    state->dismissSummary(summary->id);
}

void ExportProgressBar::fitRowsToFont()
{
    const int height = textRowHeight(font());
    for (QWidget* row : {m_emptyRow, m_warningRow, m_progressRow})
        row->setMinimumHeight(height);
}

// m_progressRow is the last of the three fitted rows to be made, so once it is set the others are
// too.
void ExportProgressBar::changeEvent(QEvent* event)
{
    // The first font is set before the rows exist; the constructor fits them after.
    if (event->type() == QEvent::FontChange && m_progressRow)
        fitRowsToFont();
    QWidget::changeEvent(event);
}

void ExportProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    SurfacePainter::paint(painter, {QRectF(rect()), 0}, SurfaceRole::toolbarAccessory, *m_environment.accessibility,
                          devicePixelRatioF(), palette());
    // The divider follows the surface, which would otherwise be painted over it.
    SurfacePainter::paintBottomDivider(painter, QRectF(rect()), palette());
}

} // namespace lv
