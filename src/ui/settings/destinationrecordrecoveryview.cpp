/*
 * Runs the recovery sheet as a small state machine around an import that rebuilds the records from
 * the destination folder. The phase moves from idle to reconciling and then to succeeded or
 * failed; setPhase() stores it and refresh() derives the page, texts and buttons from it.
 * startRebuild() starts the import, and importingChanged() reads its result when the export
 * manager reports the end. Closing the sheet during an import only requests a cancel, and the
 * sheet goes away once the import has stopped. The mode, fixed at construction, selects the
 * wording and whether the diagnostic ids can appear.
 */
#include "ui/settings/destinationrecordrecoveryview.h"

#include "app/applifecyclecoordinator.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/export/importpresentation.h"
#include "ui/settings/settingsform.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

namespace {

using Kind = DestinationRecordRecoveryView::Phase::Kind;
using Mode = DestinationRecordRecoveryView::Mode;

// The sheet's own spacing of 16 between buttons would push three of them past 480.
constexpr int kButtonSpacing = 6;

// Plain text is the default, so that a message set later is shown literally and not guessed to be
// markup; callers whose text contains tags ask for rich text.
QLabel* label(const QString& text, Typography::Style style, QWidget* parent, Qt::TextFormat format = Qt::PlainText)
{
    auto* made = new QLabel(text, parent);
    made->setTextFormat(format);
    made->setWordWrap(true);
    made->setFont(Typography::font(style));
    return made;
}

QWidget* symbolLine(const QString& symbol, const QColor& colour, QLabel* text, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* view = new SymbolView(symbol, 16, line);
    view->setColour(colour);
    layout->addWidget(view, 0, Qt::AlignTop);
    // The label moves under the new line widget, whatever parent it was made with. refresh()
    // relies on this when it hides the "unavailable" symbol and text together through the label's
    // parent.
    text->setParent(line);
    layout->addWidget(text, 1);
    return line;
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* made = new QPushButton(text, parent);
    // In a QDialog, push buttons are auto-default, and Enter would press whichever has the focus.
    // With that off, refresh() alone decides which button is the default.
    made->setAutoDefault(false);
    return made;
}

QString shortId(const QString& id)
{
    // Keeps the first 12 characters: "0123456789abcdef" becomes "0123456789ab…". The ellipsis is
    // added to a shorter id as well.
    return id.left(12) + u"…"_qs;
}

QString idleText(Mode mode)
{
    if (mode == Mode::migrationConflict)
        return u"This destination has two sets of local records — one from the current identity scheme and one from "
               u"a legacy scheme. Auto Export is blocked because the app can't tell which is authoritative."_qs;
    return u"This folder already contains files, but Lumvale has no record of exporting here."_qs;
}

} // namespace

// onRebuildComplete must hold a function, because importingChanged() calls it unchecked and an
// empty std::function throws. onUseAsIs may be empty, and its button is then hidden.
DestinationRecordRecoveryView::DestinationRecordRecoveryView(Mode mode, AppEnvironment environment,
                                                             std::function<void()> onRebuildComplete,
                                                             std::function<void()> onUseAsIs, QWidget* parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_environment(std::move(environment))
    , m_onRebuildComplete(std::move(onRebuildComplete))
    , m_onUseAsIs(std::move(onUseAsIs))
{
    setObjectName(u"destination-record-recovery"_qs);
    setWindowModality(Qt::WindowModal);
    // The title has to be set before build(), which reuses windowTitle() as the headline.
    setWindowTitle(mode == Mode::migrationConflict ? u"Destination Has Unresolved Issues"_qs
                                                   : u"Confirm This Destination"_qs);
    // layout() returns null until build() has installed the layout, and refresh() needs the
    // widgets, so this call precedes both.
    build();
    setMinimumSize(480, 400);
    layout()->setSizeConstraint(QLayout::SetMinimumSize);
    observe();
    refresh();
    // 480 x 400 unless the desktop's font needs more for the phase's buttons: measured once the
    // other phases' buttons are hidden.
    resize(minimumSizeHint().expandedTo(QSize(480, 400)));
}

void DestinationRecordRecoveryView::build()
{
    const bool conflict = m_mode == Mode::migrationConflict;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    auto* symbol =
        new SymbolView(conflict ? u"exclamationmark.triangle.fill"_qs : u"exclamationmark.shield.fill"_qs, 24, this);
    symbol->setColour(LvPalette::orange());
    header->addWidget(symbol, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(label(windowTitle(), Typography::Style::headline, this));
    titles->addWidget(SettingsForm::caption(conflict ? u"Conflict: current vs legacy records for the same destination."_qs
                                                     : u"This folder has files but no export records."_qs,
                                            this));
    m_diagnosticsToggle = new QToolButton(this);
    m_diagnosticsToggle->setText(u"Show diagnostic details"_qs);
    m_diagnosticsToggle->setCheckable(true);
    m_diagnosticsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_diagnosticsToggle->setArrowType(Qt::RightArrow);
    m_diagnosticsToggle->setAutoRaise(true);
    m_diagnosticsToggle->setFont(Typography::font(Typography::Style::caption));
    // Filled by refresh() with the shortened ids. It stays hidden until there is something to show
    // and the user opens it.
    m_diagnostics = SettingsForm::caption({}, this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(Typography::font(Typography::Style::caption).pointSizeF());
    m_diagnostics->setFont(mono);
    m_diagnostics->hide();
    connect(m_diagnosticsToggle, &QToolButton::toggled, this, [this](bool open) {
        m_diagnosticsToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_diagnostics->setVisible(open);
    });
    titles->addWidget(m_diagnosticsToggle, 0, Qt::AlignLeft);
    titles->addWidget(m_diagnostics);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // Must exist before buildIdlePage() runs, since that method makes its page a child of m_pages.
    m_pages = new QStackedWidget(this);
    m_idlePage = buildIdlePage();
    m_reconcilingPage = new QWidget(m_pages);
    auto* reconciling = new QVBoxLayout(m_reconcilingPage);
    reconciling->setContentsMargins(0, 0, 0, 0);
    reconciling->setSpacing(8);
    m_progress = new QProgressBar(m_reconcilingPage);
    // An empty range turns the bar into a busy indicator without a percentage; the caption below
    // it tells the stage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_stage = SettingsForm::caption({}, m_reconcilingPage);
    reconciling->addWidget(m_progress);
    reconciling->addWidget(m_stage);
    reconciling->addStretch();
    m_succeededPage = new QWidget(m_pages);
    auto* succeeded = new QVBoxLayout(m_succeededPage);
    succeeded->setContentsMargins(0, 0, 0, 0);
    succeeded->setSpacing(8);
    m_succeededTitle = label(conflict ? u"Conflict resolved"_qs : u"Progress restored"_qs,
                             Typography::Style::headline, m_succeededPage);
    succeeded->addWidget(symbolLine(u"checkmark.seal.fill"_qs, LvPalette::green(), m_succeededTitle, m_succeededPage));
    m_resultLines = label({}, Typography::Style::callout, m_succeededPage);
    succeeded->addWidget(m_resultLines);
    succeeded->addStretch();
    m_failedPage = new QWidget(m_pages);
    auto* failed = new QVBoxLayout(m_failedPage);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(8);
    failed->addWidget(symbolLine(u"xmark.circle"_qs, LvPalette::red(),
                                 label(u"Reconcile didn't finish"_qs, Typography::Style::headline, m_failedPage),
                                 m_failedPage));
    m_failure = label({}, Typography::Style::callout, m_failedPage);
    failed->addWidget(m_failure);
    failed->addStretch();
    for (QWidget* page : {m_idlePage, m_reconcilingPage, m_succeededPage, m_failedPage})
        m_pages->addWidget(page);
    layout->addWidget(m_pages, 1);

    // All five buttons exist from the start and refresh() shows those that fit the phase: Cancel
    // and the choices when idle, Cancel alone while reconciling, Done after success, Cancel and
    // Try Again after a failure.
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(kButtonSpacing);
    buttons->addStretch();
    m_cancel = button(u"Cancel"_qs, this);
    m_useAsIs = button(u"Use This Destination"_qs, this);
    m_rebuild = button(u"Rebuild Records from Destination"_qs, this);
    m_done = button(u"Done"_qs, this);
    m_tryAgain = button(u"Try Again"_qs, this);
    for (QPushButton* each : {m_cancel, m_useAsIs, m_rebuild, m_done, m_tryAgain})
        buttons->addWidget(each);
    layout->addLayout(buttons);

    // Goes through the overriding reject(), so a click during an import cancels the import and
    // does not close the sheet at once.
    connect(m_cancel, &QPushButton::clicked, this, &DestinationRecordRecoveryView::reject);
    // Runs the callback first and then closes through the base class. The button shows only in the
    // idle phase, so no import of this sheet is left to cancel.
    connect(m_useAsIs, &QPushButton::clicked, this, [this] {
        if (m_onUseAsIs)
            m_onUseAsIs();
        QDialog::reject();
    });
    connect(m_rebuild, &QPushButton::clicked, this, &DestinationRecordRecoveryView::startRebuild);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    // Puts back a default-constructed Phase, which also clears the failure message and the counts.
    // No import starts here; that takes startRebuild().
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { setPhase({}); });
}

QWidget* DestinationRecordRecoveryView::buildIdlePage()
{
    auto* page = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(label(idleText(m_mode), Typography::Style::callout, page));
    if (m_mode == Mode::migrationConflict) {
        layout->addWidget(label(u"Recommended: <b>Rebuild Records from Destination</b>"_qs, Typography::Style::callout,
                                page, Qt::RichText));
        layout->addWidget(SettingsForm::caption(
            u"Scans the destination drive's actual contents, rebuilds the current record store from what's there, "
            u"then removes the legacy duplicate. Your exported files are not touched."_qs,
            page));
    } else {
        layout->addWidget(label(u"If you've exported to this folder before — for example after updating the app or "
                                u"reconnecting the drive — <b>Rebuild Records from Destination</b> to restore your "
                                u"progress and avoid creating duplicate files."_qs,
                                Typography::Style::callout, page, Qt::RichText));
        layout->addWidget(SettingsForm::caption(u"Rebuilding scans the drive's actual contents and rebuilds the record "
                                                u"store from what's already there. Your exported files are not "
                                                u"touched."_qs,
                                                page));
        QLabel* useAsIs = SettingsForm::caption(u"If these are genuinely new files you placed here yourself, choose "
                                                u"<b>Use This Destination</b> instead."_qs,
                                                page);
        // Set explicitly so that the <b> tags are rendered whatever format the caption helper
        // chose.
        useAsIs->setTextFormat(Qt::RichText);
        layout->addWidget(useAsIs);
    }
    m_unavailable = label(unavailableText(), Typography::Style::caption, page);
    QPalette palette = m_unavailable->palette();
    // QLabel draws its text in the WindowText role, so changing that role colours the text and
    // leaves the rest of the palette alone.
    palette.setColor(QPalette::WindowText, LvPalette::orange());
    m_unavailable->setPalette(palette);
    layout->addWidget(symbolLine(u"info.circle"_qs, LvPalette::orange(), m_unavailable, page));
    layout->addStretch();
    return page;
}

// isImportingChanged has a slot of its own because the end of an import decides the next phase.
// The other signals only affect what is displayed, such as the stage text or whether a rebuild is
// possible, so they go to refresh(). Unplugging the drive while the sheet is open can thus disable
// the rebuild button.
void DestinationRecordRecoveryView::observe()
{
    ExportManager* manager = m_environment.exportManager;
    connect(manager, &ExportManager::isImportingChanged, this, &DestinationRecordRecoveryView::importingChanged);
    for (auto signal : {&ExportManager::importStageChanged, &ExportManager::isRunningChanged,
                        &ExportManager::queueCountChanged, &ExportManager::isPreparingExportChanged})
        connect(manager, signal, this, &DestinationRecordRecoveryView::refresh);
    ExportDestinationManager* destination = m_environment.exportDestinationManager;
    for (auto signal : {&ExportDestinationManager::isAvailableChanged, &ExportDestinationManager::isValidatingChanged,
                        &ExportDestinationManager::selectedFolderURLChanged})
        connect(destination, signal, this, &DestinationRecordRecoveryView::refresh);
    connect(m_environment.lifecycleCoordinator, &AppLifecycleCoordinator::migrationConflictChanged, this,
            &DestinationRecordRecoveryView::refresh);
}

// A rebuild needs a usable folder and an export manager that is neither importing nor exporting.
// refresh() uses this to enable the button and startRebuild() asks again before it acts.
bool DestinationRecordRecoveryView::isRebuildAvailable() const
{
    const ExportManager& manager = *m_environment.exportManager;
    return m_environment.exportDestinationManager->hasUsableFolder() && !manager.isImporting()
        && !manager.isExportInProgress();
}

QString DestinationRecordRecoveryView::unavailableText() const
{
    return m_mode == Mode::migrationConflict
        ? u"Import isn't available right now — the destination drive may not be connected."_qs
        : u"Rebuild isn't available right now — the destination drive may not be connected."_qs;
}

QString DestinationRecordRecoveryView::stageText(const std::optional<ImportCoordinating::Stage>& stage)
{
    // The import sheet's texts, but for the ends, which speak of the destination.
    using Stage = ImportCoordinating::Stage::Kind;
    if (!stage)
        return u"Reconciling…"_qs;
    if (stage->kind == Stage::scanningBackupFolder)
        return u"Scanning destination folder…"_qs;
    if (stage->kind == Stage::done)
        return u"Finishing up…"_qs;
    return ImportPresentation::stageText(stage);
}

// Empty in the other mode, and also once the conflict has been cleared, so the disclosure button
// can disappear while the sheet is still open.
QStringList DestinationRecordRecoveryView::diagnosticLines() const
{
    const std::optional<MigrationConflictState>& conflict = m_environment.lifecycleCoordinator->migrationConflict();
    if (m_mode != Mode::migrationConflict || !conflict)
        return {};
    return {u"Current id: "_qs + shortId(conflict->newId), u"Legacy id: "_qs + shortId(conflict->legacyId)};
}

// The matched count is listed even when it is 0, while the other two counts appear only above 0.
// With 120 matched, 3 unmatched and 0 pruned there are two bullets, followed in conflict mode by
// the line about the legacy directory.
QStringList DestinationRecordRecoveryView::resultLines() const
{
    if (m_phase.kind != Kind::succeeded)
        return {};
    QStringList lines{u"• "_qs + QString::number(m_phase.matched) + u" files matched to photo library assets"_qs};
    if (m_phase.unmatched > 0)
        lines << u"• "_qs + QString::number(m_phase.unmatched)
                + u" files at the destination had no matching asset (left in place)"_qs;
    if (m_phase.prunedRecords > 0)
        lines << u"• "_qs + QString::number(m_phase.prunedRecords) + u" stale records pruned"_qs;
    if (m_mode == Mode::migrationConflict)
        lines << u"Legacy state directory has been removed."_qs;
    return lines;
}

// Redraws the whole sheet from the phase and the services' current values. It changes neither, so
// it may run at any time and as often as signals arrive.
void DestinationRecordRecoveryView::refresh()
{
    const QStringList diagnostics = diagnosticLines();
    m_diagnosticsToggle->setVisible(!diagnostics.isEmpty());
    m_diagnostics->setText(diagnostics.join(u'\n'));
    // The toggle's checked state remembers the user's choice, so a refresh during an import
    // doesn't close details that are open.
    m_diagnostics->setVisible(!diagnostics.isEmpty() && m_diagnosticsToggle->isChecked());
    const bool available = isRebuildAvailable();
    // The parent is the line made by symbolLine(), so the symbol vanishes with the text.
    m_unavailable->parentWidget()->setVisible(!available);
    m_rebuild->setEnabled(available);
    m_stage->setText(stageText(m_environment.exportManager->importStage()));
    m_resultLines->setText(resultLines().join(u'\n'));
    m_failure->setText(m_phase.message);
    const Kind kind = m_phase.kind;
    m_pages->setCurrentWidget(kind == Kind::idle          ? m_idlePage
                              : kind == Kind::reconciling ? m_reconcilingPage
                              : kind == Kind::succeeded   ? m_succeededPage
                                                          : m_failedPage);
    m_cancel->setVisible(kind != Kind::succeeded);
    // Offered only before a rebuild has begun, and only if the caller supplied a callback.
    m_useAsIs->setVisible(kind == Kind::idle && m_onUseAsIs);
    m_rebuild->setVisible(kind == Kind::idle);
    m_done->setVisible(kind == Kind::succeeded);
    m_tryAgain->setVisible(kind == Kind::failed);
    // Enter presses the button that moves the phase on. While reconciling there is none, so Enter
    // can't cancel the import by accident.
    QPushButton* defaultButton = kind == Kind::idle ? m_rebuild
        : kind == Kind::succeeded                   ? m_done
        : kind == Kind::failed                      ? m_tryAgain
                                                    : nullptr;
    for (QPushButton* each : {m_cancel, m_useAsIs, m_rebuild, m_done, m_tryAgain})
        each->setDefault(each == defaultButton);
}

void DestinationRecordRecoveryView::setPhase(Phase phase)
{
    m_phase = std::move(phase);
    refresh();
}

void DestinationRecordRecoveryView::startRebuild()
{
    // The button may have been clicked just before the drive or the export manager changed, so
    // availability is checked again here.
    if (!isRebuildAvailable())
        return;
    // A cancel left over from an earlier attempt would keep reject() from cancelling this one, and
    // would make importingChanged() close the sheet where it should report a failure.
    m_didCancelReconcile = false;
    // The phase must change before the import starts, because importingChanged() ignores signals
    // in any other phase.
    setPhase({Kind::reconciling});
    // The coordinator publishes a start before it returns: still idle here means refused.
    m_environment.exportManager->importCoordinator().startImport(false, false);
    if (!m_environment.exportManager->isImporting())
        setPhase({Kind::failed, 0, 0, 0, QString::fromUtf8(kCouldNotStart)});
}

// Closes at once unless an import started here is under way. In that case the first call requests
// the cancel and later ones do nothing, since std::exchange sets the flag and returns its former
// value. importingChanged() then finishes the job.
void DestinationRecordRecoveryView::reject()
{
    if (m_phase.kind != Kind::reconciling) {
        QDialog::reject();
        return;
    }
    // Cancel, Escape and the window's close button alike: the sheet closes once the import has ended.
    if (!std::exchange(m_didCancelReconcile, true))
        m_environment.exportManager->importCoordinator().cancelImport();
}

// Settles the phase when the import ends. A result counts even if a cancel was requested, so an
// import that finished before the cancel took effect is still reported as done.
void DestinationRecordRecoveryView::importingChanged()
{
    const ExportManager& manager = *m_environment.exportManager;
    // Skips the signal for the start of the import, and imports that run while this sheet isn't
    // waiting for one.
    if (m_phase.kind != Kind::reconciling || manager.isImporting())
        return;
    if (const std::optional<ImportReport>& report = manager.importResult()) {
        // Without the album history only the timeline was rebuilt: resolving now
        // would let Auto Export write album folders beside copies it has no record of.
        if (report->collectionsSkipped) {
            setPhase({Kind::failed, 0, 0, 0, QString::fromUtf8(kAlbumsNotRebuilt)});
            return;
        }
        // The callback resolves the caller's problem before the phase changes, so the success page
        // appears only after it has returned. It isn't called on the failure paths, which leave
        // the problem standing.
        m_onRebuildComplete();
        setPhase({Kind::succeeded, report->matchedCount, report->unmatchedCount, report->prunedRecords, {}});
        return;
    }
    if (m_didCancelReconcile) {
        // The base class is called directly because the phase is still reconciling: the overriding
        // reject() would see the cancel as already sent and leave the sheet open.
        QDialog::reject();
        return;
    }
    // Neither a result nor a cancel by the user: the import stopped by itself, and the failed page
    // offers another try.
    setPhase({Kind::failed, 0, 0, 0, QString::fromUtf8(kDidNotComplete)});
}

} // namespace lv
