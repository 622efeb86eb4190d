/*
 * Puts the export controls into one capsule: the destination button, the auto-sync pill, settings,
 * and the manual export, pause and cancel buttons. observe() ties the managers' signals to updates
 * that read the managers again, while setters take in the section, selection and history state.
 * presentation() joins both sources, and the primary button's title and the export it starts both
 * come from there, so the two follow the same rules. The buttons have to exist before observe()
 * and refresh() run.
 */
#include "ui/export/exporttoolbarview.h"

#include "autoexport/autosyncmanager.h"
#include "destination/exportdestinationmanager.h"
#include "export/exportmanager.h"
#include "export/exportqueuecoordinator.h"
#include "platform/async/spawn.h"
#include "ui/design/buttonlooks.h"
#include "ui/design/icons.h"
#include "ui/design/librarytreeloading.h"
#include "ui/design/lvpalette.h"
#include "ui/design/plaintext.h"
#include "ui/export/autosyncstatuspill.h"
#include "ui/export/supersedeconfirmation.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace lv {

namespace {

constexpr int kSymbolSize = 14;

// Rendered at the widget's device pixel ratio, so that the symbol stays sharp on high-density
// screens.
QIcon symbolIcon(const QString& name, const QColor& colour, const QWidget& widget)
{
    return Icons::pixmap(name, kSymbolSize, colour, widget.devicePixelRatioF());
}

struct DriveSymbol {
    QString name;
    QColor colour;
};

// Shared by the advance rendering in refresh() and by refreshDestination(), so that both ask for
// exactly the same name and colour.
DriveSymbol driveSymbol(bool usable)
{
    if (usable)
        return {QStringLiteral("externaldrive.fill"), LvPalette::green()};
    return {QStringLiteral("externaldrive.badge.exclamationmark"), LvPalette::yellow()};
}

QString cancelHelp(bool autoExportEnabled)
{
    return autoExportEnabled ? QStringLiteral("Cancel and clear queue. Also turns Auto Export off.")
                             : QStringLiteral("Cancel and clear queue");
}

} // namespace

ExportToolbarView::ExportToolbarView(const AppEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_autoSync(*environment.autoSyncManager)
    , m_destination(new QPushButton)
    , m_pill(new AutoSyncStatusPill({environment.defaults, environment.clock, environment.openSettings, {}}))
    , m_settings(new QToolButton)
{
    // NativeText spells the shortcut the way the platform does, for example with the Command sign
    // on macOS.
    m_settings->setToolTip(QStringLiteral("Settings (%1)")
                               .arg(QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText)));
    m_settings->setAccessibleName(QStringLiteral("Settings"));
    m_settings->setIconSize(QSize(kSymbolSize, kSymbolSize));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(10);
    layout->addWidget(m_destination);
    layout->addWidget(m_pill);
    layout->addWidget(m_settings);
    layout->addWidget(makeManualGroup());
    setMinimumHeight(34);
    // Maximum lets the strip shrink but not grow past its size hint, so the painted capsule stays
    // as wide as its contents.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    // The task holds a QPointer to the manager instead of this: it needs nothing from the toolbar,
    // and it checks that the manager still exists before asking for a folder.
    connect(m_destination, &QPushButton::clicked, this, [destination = QPointer(m_environment.exportDestinationManager)] {
        spawn([destination]() -> Task<void> {
            if (destination)
                co_await destination->chooseFolder();
        });
    });
    connect(m_settings, &QToolButton::clicked, this, [this] {
        if (m_environment.openSettings)
            m_environment.openSettings();
    });
    // Comes after makeManualGroup(), which creates the buttons that refresh() writes to. The
    // signals report only later changes, so the starting state has to be read once here.
    observe();
    refresh();
}

ExportToolbarView::~ExportToolbarView() = default;

QWidget* ExportToolbarView::makeManualGroup()
{
    auto* group = new QWidget;
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_primary = new QPushButton;
    m_primary->setObjectName(QString::fromLatin1(kPrimaryObjectName));
    m_primary->setDefault(true);
    ButtonLooks::makeProminent(*m_primary);
    // A shortcut of its own: setText() resets a button's shortcut to the title's mnemonic.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), m_primary);
    // Goes through click() so that the shortcut takes the same path as a press, including the
    // question pressPrimary() may ask first.
    connect(shortcut, &QShortcut::activated, m_primary, [this] {
        if (m_primary->isEnabled())
            m_primary->click();
    });
    m_pause = new QPushButton;
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    layout->addWidget(m_primary);
    layout->addWidget(m_pause);
    layout->addWidget(m_cancel);
    m_treeLoading = new LibraryTreeLoading(group, *m_environment.photoLibraryManager);
    connect(m_primary, &QPushButton::clicked, this, &ExportToolbarView::pressPrimary);
    connect(m_pause, &QPushButton::clicked, this, &ExportToolbarView::pauseOrResume);
    connect(m_cancel, &QPushButton::clicked, this, &ExportToolbarView::cancelAndClear);
    return group;
}

void ExportToolbarView::observe()
{
    ExportManager* exports = m_environment.exportManager;
    // The manual group is computed from what these signals announce; a new input to presentation()
    // needs its signal here, or the buttons keep showing old state. The braced list compiles only
    // while the signals share one signature.
    for (auto changed : {&ExportManager::versionSelectionChanged, &ExportManager::isRunningChanged,
                         &ExportManager::queueCountChanged, &ExportManager::isPausedChanged,
                         &ExportManager::isImportingChanged, &ExportManager::activeRunContextChanged,
                         &ExportManager::isPreparingExportChanged})
        connect(exports, changed, this, &ExportToolbarView::refreshManualGroup);
    ExportDestinationManager* destination = m_environment.exportDestinationManager;
    // Connected to the full refresh() because a destination change affects both the folder button
    // and whether a manual export can run.
    for (auto changed : {&ExportDestinationManager::selectedFolderURLChanged, &ExportDestinationManager::statusChanged,
                         &ExportDestinationManager::isAvailableChanged, &ExportDestinationManager::isWritableChanged,
                         &ExportDestinationManager::isValidatingChanged})
        connect(destination, changed, this, &ExportToolbarView::refresh);
    connect(&m_autoSync, &AutoSyncManager::stateChanged, this, [this] { m_pill->setState(m_autoSync.state()); });
    connect(&m_autoSync, &AutoSyncManager::currentRetryStateChanged, this,
            [this] { m_pill->setRetries(m_autoSync.currentRetryState()); });
    // Needed for the cancel button's tooltip, which mentions Auto Export only while that is
    // enabled.
    connect(&m_autoSync, &AutoSyncManager::isEnabledChanged, this, &ExportToolbarView::refreshManualGroup);
}

void ExportToolbarView::setSection(LibrarySection section)
{
    m_section = section;
    refreshManualGroup();
}

// Both values are stored before the one refresh, so the title is never worked out from a new
// selection paired with an old focus.
void ExportToolbarView::setSelection(const QSet<LibrarySelection>& selectionSet,
                                     const std::optional<LibrarySelection>& focused)
{
    m_selectionSet = selectionSet;
    m_focused = focused;
    refreshManualGroup();
}

void ExportToolbarView::setHistoryState(RecordStoreState state)
{
    m_historyState = state;
    refreshManualGroup();
}

// Built anew on every call and not cached. refreshManualGroup(), pressPrimary() and
// runManualExport() therefore see the managers as they are at that moment.
ManualToolbarPresentation ExportToolbarView::presentation() const
{
    const ExportManager& exports = *m_environment.exportManager;
    const ExportDestinationManager& destination = *m_environment.exportDestinationManager;
    ManualToolbarPresentation presentation;
    presentation.section = m_section;
    presentation.selectionSet = m_selectionSet;
    presentation.focusedSelection = m_focused;
    presentation.versionSelection = exports.versionSelection();
    presentation.availability = manualExportAvailability(destination.canExport(), m_historyState);
    presentation.destinationHelp = destination.statusMessage();
    presentation.isImporting = exports.isImporting();
    presentation.hasActiveExportWork = exports.hasExportWork();
    // Without an active run, activeRunSource keeps its default value.
    if (const std::optional<ExportRunContext>& context = exports.activeRunContext())
        presentation.activeRunSource = context->source;
    return presentation;
}

void ExportToolbarView::refresh()
{
    // Both drive symbols rendered here, so that a destination changing state in the
    // middle of a run swaps cached pixmaps instead of rendering a symbol in that turn.
    for (const bool usable : {true, false}) {
        const DriveSymbol symbol = driveSymbol(usable);
        symbolIcon(symbol.name, symbol.colour, *m_destination);
    }
    refreshDestination();
    m_pill->setState(m_autoSync.state());
    m_pill->setRetries(m_autoSync.currentRetryState());
    m_settings->setIcon(symbolIcon(QStringLiteral("gearshape"), LvPalette::primary(palette()), *this));
    m_cancel->setIcon(symbolIcon(QStringLiteral("xmark.circle"), LvPalette::primary(palette()), *this));
    // The pause icon is coloured from the palette. Forgetting which one is set makes
    // refreshManualGroup() render it again even if the paused state is the same, which a palette
    // change needs.
    m_pauseIconPaused.reset();
    refreshManualGroup();
}

void ExportToolbarView::refreshDestination()
{
    const ExportDestinationManager& destination = *m_environment.exportDestinationManager;
    const std::optional<QString> folder = destination.selectedFolderURL();
    m_destination->setToolTip(PlainText::toolTip(destination.helpText()));
    // With no folder there is no drive to judge, so the symbol is cleared and the button becomes a
    // prompt. The accessible name follows that prompt instead of the help text used below.
    if (!folder) {
        m_destinationSymbol.clear();
        m_destination->setIcon({});
        m_destination->setText(destination.status() == ExportDestinationStatus::permissionRequired
                                   ? QStringLiteral("Choose Folder…")
                                   : QStringLiteral("Select Export Folder…"));
        m_destination->setAccessibleName(m_destination->text());
        return;
    }
    // Green needs both conditions: a folder that is reachable but read-only gets the yellow badge,
    // as an unreachable one does.
    const DriveSymbol symbol = driveSymbol(destination.isAvailable() && destination.isWritable());
    m_destinationSymbol = symbol.name;
    m_destination->setIcon(symbolIcon(symbol.name, symbol.colour, *m_destination));
    // Shows only the last path component, so /Volumes/Backup/Photos appears as Photos. Eliding in
    // the middle keeps the start and end of a long name.
    m_destination->setText(PlainText::buttonText(
        m_destination->fontMetrics().elidedText(QFileInfo(*folder).fileName(), Qt::ElideMiddle, kFolderNameWidth)));
    m_destination->setAccessibleName(destination.helpText());
}

void ExportToolbarView::refreshManualGroup()
{
    const ManualToolbarPresentation current = presentation();
    m_primary->setText(current.title());
    m_primary->setToolTip(current.help());
    m_primary->setEnabled(current.canRun());
    const ExportManager& exports = *m_environment.exportManager;
    const bool paused = exports.isPaused();
    // Pause and cancel follow different conditions: pause needs an export running outside an
    // import, cancel appears whenever there is export work.
    m_pause->setVisible(exports.isExportRunningOutsideImport());
    m_pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // A button relays out on every setIcon(): this runs on every change of the queue.
    if (m_pauseIconPaused != paused) {
        // An empty optional differs from both true and false, so the first call, and the first
        // after refresh() resets it, get here.
        m_pauseIconPaused = paused;
        m_pause->setIcon(symbolIcon(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
                                    LvPalette::primary(palette()), *this));
    }
    m_pause->setToolTip(paused ? QStringLiteral("Resume export") : QStringLiteral("Pause export"));
    m_pause->setAccessibleName(m_pause->toolTip());
    m_cancel->setVisible(exports.hasExportWork());
    m_cancel->setToolTip(cancelHelp(m_autoSync.isEnabled()));
    m_cancel->setAccessibleName(m_cancel->toolTip());
}

// Starts at once unless an auto-sync run is active; in that case the export waits for the
// confirmation's callback.
void ExportToolbarView::pressPrimary()
{
    if (!m_environment.exportManager->isAutoSyncRunActive()) {
        runManualExport();
        return;
    }
    // The callback may come after the toolbar is gone, so it holds a QPointer and does nothing
    // once that is null.
    const QPointer<ExportToolbarView> self = this;
    m_confirmation = SupersedeConfirmation::open(this, *m_environment.exportManager, presentation().title(), [self] {
        if (self)
            self->runManualExport();
    });
}

void ExportToolbarView::runManualExport()
{
    ExportManager& exports = *m_environment.exportManager;
    // Read at the start of the export, not at the press: if the selection changes while the
    // confirmation is open, the export uses the new one.
    const ManualToolbarPresentation::Mode mode = presentation().mode();
    // The last branch takes whatever mode is not tested for, so a mode added without a branch of
    // its own would start a full export.
    if (const auto* collections = std::get_if<ManualToolbarPresentation::CollectionsSelection>(&mode))
        exports.startExportCollectionsSelection(collections->items);
    else if (const auto* shared = std::get_if<ManualToolbarPresentation::SharedAlbum>(&mode))
        exports.startExportSharedAlbum(shared->collectionId);
    else if (std::holds_alternative<ManualToolbarPresentation::AllAlbums>(mode))
        exports.startExportCollectionsSelection();
    else if (const auto* timeline = std::get_if<ManualToolbarPresentation::TimelineSelection>(&mode))
        exports.startExportTimelineSelection(timeline->buckets);
    else
        exports.startExportAll();
}

void ExportToolbarView::pauseOrResume()
{
    ExportManager& exports = *m_environment.exportManager;
    // Decided from the manager's state and not from the button's label. If the queue is neither
    // paused nor running outside an import, the press does nothing.
    if (exports.isPaused())
        exports.resumeExportQueue();
    else if (exports.isExportRunningOutsideImport())
        exports.queueCoordinator().pause();
}

void ExportToolbarView::cancelAndClear()
{
    // Written as off every time, also when Auto Export was off already.
    m_autoSync.setEnabled(false);
    // Cancel reuses the manager's handling of a destination change although the folder stays the
    // same, so anything added to that method also runs on cancel.
    m_environment.exportManager->destinationDidChange();
}

void ExportToolbarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the smoothed edge inside the widget: a height of 34 gives a
    // capsule 33 high with a radius of 16.5.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, LvPalette::withOpacity(LvPalette::primary(palette()), 0.08));
}

void ExportToolbarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icons are pixmaps with their colour already drawn in, so a new palette reaches them only
    // by rendering them again.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace lv
