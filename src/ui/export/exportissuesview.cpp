/*
 * Keeps the list in step with the services through one loop. Signals from the record stores,
 * auto-sync, the destination and the photo library end in scheduleRebuild, which queues a rebuild
 * or marks a hidden view stale. rebuild makes a presentation from the environment and m_loaded,
 * gives it to the model and keys the metadata task with its request. loadMetadata stores what it
 * got in m_loaded and rebuilds; if the issues are unchanged the request is equal, the details fit,
 * and a further load for it returns at once, which ends the loop.
 */
#include "ui/export/exportissuesview.h"

#include "autoexport/autosyncmanager.h"
#include "destination/exportdestinationmanager.h"
#include "persistence/autoexport/autosyncclock.h"
#include "photolibrary/photolibrarymanager.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "ui/design/accessibleitemrows.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/design/typography.h"
#include "ui/export/exportissuedelegate.h"
#include "ui/export/exportissuemetadataload.h"
#include "ui/export/exportissuerow.h"
#include "ui/export/exportissuesmodel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace lv {

namespace {

// Plain text format keeps Qt from reading markup into a text that happens to contain tags.
QLabel* plainLabel(const QString& text, Typography::Style style, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(style));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, LvPalette::secondary(palette));
        label->setPalette(palette);
    }
    return label;
}

QWidget* emptyState(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(12);
    // This stretch and the one at the end share the spare height, which centres the three items.
    layout->addStretch();
    layout->addWidget(new SymbolView(u"checkmark.seal"_qs, 48, widget), 0, Qt::AlignHCenter);
    layout->addWidget(plainLabel(u"No Export Issues"_qs, Typography::Style::headline, false, widget));
    layout->addWidget(plainLabel(u"No failed versions are recorded for the current destination."_qs,
                                 Typography::Style::callout, true, widget));
    layout->addStretch();
    return widget;
}

QWidget* unavailableState(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->addStretch();
    layout->addWidget(plainLabel(u"Export issue information is unavailable."_qs, Typography::Style::body, true,
                                 widget));
    layout->addStretch();
    return widget;
}

} // namespace

ExportIssuesView::ExportIssuesView(AppEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_model(new ExportIssuesModel(this))
{
    setObjectName(u"export-issues"_qs);
    setMinimumSize(460, 460);
    build();
    // Must exist before the first rebuild, which sets its key. The closure holds a weak pointer,
    // so a load that starts or resumes after the view's end finds null.
    m_metadataTask = std::make_unique<ViewTask<ExportIssueMetadataRequest>>(
        this, [self = QPointer(this)](ExportIssueMetadataRequest request) { return loadMetadata(self, request); });
    observe();
    // The widget is not visible yet, so this only marks it stale; the first showEvent does the
    // build.
    scheduleRebuild();
}

ExportIssuesView::~ExportIssuesView() = default;

void ExportIssuesView::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_notice = plainLabel({}, Typography::Style::callout, true, this);
    m_notice->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_notice);
    m_content = new QStackedWidget(this);
    m_empty = emptyState(m_content);
    m_unavailable = unavailableState(m_content);
    m_list = new QListView(m_content);
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setFrameShape(QFrame::NoFrame);
    // Moves without a pressed button reach the list only with tracking on.
    m_list->setMouseTracking(true);
    // The closure copies the clock pointer instead of reaching through the view; a null clock
    // falls back to Date::now.
    AutoSyncClock* clock = m_environment.clock;
    m_delegate = new ExportIssueDelegate(*m_model, [clock] { return clock ? clock->now() : Date::now(); }, m_list);
    m_list->setItemDelegate(m_delegate);
    connect(m_delegate, &ExportIssueDelegate::retryClicked, this, &ExportIssuesView::retry);
    m_list->installEventFilter(this);
    AccessibleItemRows::install(
        *m_list,
        [delegate = m_delegate](const QModelIndex& row) {
            QList<AccessibleItemRows::Action> actions;
            // The action is listed only while canPressRetry holds; since it is the sole one, the
            // handler below ignores the action's name.
            if (delegate->canPressRetry(row))
                actions.append({QString::fromLatin1(kRetryAction), QString::fromLatin1(ExportIssueRow::kRetryHelp)});
            return actions;
        },
        [delegate = m_delegate](const QModelIndex& row, const QString&) { delegate->pressRetry(row); });
    for (QWidget* page : {m_empty, m_unavailable, static_cast<QWidget*>(m_list)})
        m_content->addWidget(page);
    layout->addWidget(m_content, 1);
}

void ExportIssuesView::observe()
{
    // Both stores are named by their base type, whose signals are connected; the list's type
    // spells this out since the two pointer types differ.
    for (RecordStoreBase* store : std::initializer_list<RecordStoreBase*>{m_environment.exportRecordStore,
                                                                          m_environment.collectionExportRecordStore}) {
        for (auto signal : {&RecordStoreBase::stateChanged, &RecordStoreBase::configuredDestinationIdChanged,
                            &RecordStoreBase::configurationPendingChanged, &RecordStoreBase::mutationCounterChanged})
            connect(store, signal, this, &ExportIssuesView::scheduleRebuild);
    }
    AutoSyncManager* autoSync = m_environment.autoSyncManager;
    for (auto signal : {&AutoSyncManager::currentRetryStateChanged, &AutoSyncManager::isEnabledChanged,
                        &AutoSyncManager::stateChanged})
        connect(autoSync, signal, this, &ExportIssuesView::scheduleRebuild);
    ExportDestinationManager* destination = m_environment.exportDestinationManager;
    for (auto signal : {&ExportDestinationManager::identityChanged, &ExportDestinationManager::statusChanged,
                        &ExportDestinationManager::isAvailableChanged, &ExportDestinationManager::isWritableChanged,
                        &ExportDestinationManager::isValidatingChanged})
        connect(destination, signal, this, &ExportIssuesView::scheduleRebuild);
    connect(m_environment.photoLibraryManager, &PhotoLibraryManager::libraryRevisionChanged, this,
            &ExportIssuesView::scheduleRebuild);
}

void ExportIssuesView::scheduleRebuild()
{
    // A hidden list is brought up to date once, when it shows again.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    // Changes come in bursts (a store's state, its id and its counter): one rebuild for each burst.
    if (std::exchange(m_rebuildScheduled, true))
        return;
    // A zero timer fires once control is back in the event loop, after the signals of the same
    // call chain. With this view as context it is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, &ExportIssuesView::rebuild);
}

bool ExportIssuesView::eventFilter(QObject* watched, QEvent* event)
{
    // The list turns Enter into an activation the delegate never sees.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key is consumed only if the delegate accepted the press; otherwise the list gets it
        // as usual.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_delegate->pressRetry(m_list->currentIndex()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ExportIssuesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_stale, false))
        rebuild();
}

void ExportIssuesView::rebuild()
{
    // Cleared first, so that a change signalled from here on can schedule again. After a direct
    // call, a timer already queued still fires and builds once more.
    m_rebuildScheduled = false;
    m_stale = false;
    ExportIssuesPresentation presentation = ExportIssuesPresentation::build(m_environment, m_loaded);
    // Copied here because the presentation is moved into the model before the key is set.
    const ExportIssueMetadataRequest request = presentation.request;
    m_notice->setText(presentation.notice.value_or(QString()));
    m_notice->setVisible(presentation.notice.has_value());
    switch (presentation.content) {
    case ExportIssuesPresentation::Content::empty:
        m_content->setCurrentWidget(m_empty);
        break;
    case ExportIssuesPresentation::Content::unavailable:
        m_content->setCurrentWidget(m_unavailable);
        break;
    case ExportIssuesPresentation::Content::issues:
        m_content->setCurrentWidget(m_list);
        break;
    }
    m_model->setPresentation(std::move(presentation));
    // Comes after the model has the presentation, since a finished load compares its request with
    // the model's.
    m_metadataTask->setKey(request);
}

const ExportIssuesPresentation& ExportIssuesView::presentation() const
{
    return m_model->presentation();
}

std::optional<QString> ExportIssuesView::notice() const
{
    return m_model->presentation().notice;
}

void ExportIssuesView::retry(const ExportIssue& issue)
{
    // The copy stays valid even if the retry leads to a rebuild that replaces the issues the
    // argument may refer to.
    ExportIssueRow::retry(ExportIssue(issue), m_environment);
}

// Static, with both arguments by value, so that they live in the coroutine's frame and nothing
// depends on a view that may go during the load.
Task<void> ExportIssuesView::loadMetadata(QPointer<ExportIssuesView> view, ExportIssueMetadataRequest request)
{
    // Shown again with the same list, the names and dates loaded before still hold.
    if (!view || request.assetIds.isEmpty() || (view->m_loaded && view->m_loaded->request == request))
        co_return;
    Task<std::optional<ExportIssue::Metadata>> loading =
        ExportIssueMetadataLoad::run(view->m_environment.photoLibraryManager, request);
    std::optional<ExportIssue::Metadata> values = co_await std::move(loading);
    // Applied only while the list still asks for what was loaded.
    if (!view || !values || view->m_model->presentation().request != request)
        co_return;
    // One result is kept at a time; a load that yields nothing leaves the earlier one in place.
    view->m_loaded = ExportIssuesPresentation::LoadedMetadata{std::move(request), std::move(*values)};
    view->rebuild();
}

} // namespace lv
