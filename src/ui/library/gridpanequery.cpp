/*
 * Ties a pane's query to its visibility. The wanted query and the observed one are held apart: the
 * first is kept while the pane is hidden, the second exists only while the manager is asked to
 * watch it, and every retain is paired with a stop on hide or destruction. A new query loads
 * through the keyed task, while a later revision of the observed query reloads the model in place.
 * Selection updates from the model are passed on to the selection model.
 */
#include "ui/library/gridpanequery.h"

#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/async/spawn.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/queryobservation.h"

#include <QEvent>
#include <QWidget>

namespace lv {

GridPaneQuery::GridPaneQuery(QWidget* pane, PhotoLibraryManager& manager, MonthViewModel& model,
                             AssetSelectionModel* selection)
    : QObject(pane)
    , m_pane(pane)
    , m_manager(manager)
    , m_model(model)
    , m_selection(selection)
    , m_loadTask(pane, [self = QPointer<GridPaneQuery>(this)](QString) { return load(self); })
{
    pane->installEventFilter(this);
    connect(&manager.libraryRefresh(), &LibraryRefreshState::revisionChanged, this, &GridPaneQuery::followRevision);
    connect(&model, &MonthViewModel::selectionChanges, this, &GridPaneQuery::syncSelection);
}

GridPaneQuery::~GridPaneQuery()
{
    // Releases an observation that no hide event has ended.
    if (m_observed)
        m_manager.stopObserving(*m_observed);
    if (m_model.currentScope())
        m_model.cancelLoading();
}

void GridPaneQuery::setQuery(const PhotoLibraryQuery& query, const QString& loadKey)
{
    // An equal query returns before the key is looked at, so a new key counts only together with a
    // changed query.
    if (m_query == query)
        return;
    m_query = query;
    // A held observation moves to the new query. A hidden pane only remembers the query, and its
    // next show event starts observing.
    if (m_observed) {
        switchQueryObservation(m_manager, m_observed, query);
        m_observed = query;
    } else if (m_pane->isVisible()) {
        observe(query);
    }
    // Taken as already seen, so the switch itself does not pass for news and cause a reload on top
    // of the load.
    m_seenRevision = m_manager.libraryRefresh().revision(query);
    m_loadTask.setKey(loadKey);
}

void GridPaneQuery::observe(const PhotoLibraryQuery& query)
{
    m_observed = query;
    retainQueryObservation(m_manager, query);
    m_manager.libraryRefresh().markLoaded(query);
    m_seenRevision = m_manager.libraryRefresh().revision(query);
}

bool GridPaneQuery::eventFilter(QObject* watched, QEvent* event)
{
    // A minimised window keeps the pane: only a real disappearance ends the query.
    if (event->spontaneous())
        return QObject::eventFilter(watched, event);
    // The check for an existing observation keeps a second show from retaining twice, which one
    // stop would not balance.
    if (watched == m_pane && event->type() == QEvent::Show && !m_observed && m_query)
        observe(*m_query);
    if (watched == m_pane && event->type() == QEvent::Hide) {
        // The exchange clears the member before the manager is called, so the destructor cannot
        // stop the same observation again.
        if (m_observed)
            m_manager.stopObserving(*std::exchange(m_observed, std::nullopt));
        m_model.cancelLoading();
    }
    return QObject::eventFilter(watched, event);
}

Task<void> GridPaneQuery::load(QPointer<GridPaneQuery> self)
{
    if (!self || !self->m_query)
        co_return;
    // Copied, because the member may change or vanish while the load is suspended.
    const PhotoLibraryQuery query = *self->m_query;
    PhotoLibraryManager& manager = self->m_manager;
    // Read before the load starts, so the check handed to the model can tell whether the source
    // has moved on meanwhile.
    const qint64 start = manager.libraryRefresh().sourceRevision(query);
    Task<void> loading = self->m_model.load(
        query.scope, [&manager, query, start] { return isQueryRevisionCurrent(manager, query, start); });
    co_await std::move(loading);
}

void GridPaneQuery::followRevision()
{
    if (!m_observed)
        return;
    // The signal may concern another query, so the numbers decide: 7 after a seen 7 is ignored, 8
    // reloads.
    const qint64 revision = m_manager.libraryRefresh().revision(*m_observed);
    if (revision == m_seenRevision)
        return;
    // Recorded before the reload is spawned, so a further signal at the same revision does not
    // start a second one.
    m_seenRevision = revision;
    // In place: the assets on screen stay until the new list is in.
    PhotoLibraryManager& manager = m_manager;
    const PhotoLibraryQuery query = *m_observed;
    const qint64 start = manager.libraryRefresh().sourceRevision(query);
    // The model may be destroyed before the spawned task gets to run.
    QPointer<MonthViewModel> model = &m_model;
    spawn([model, &manager, query, start]() -> Task<void> {
        if (!model)
            co_return;
        Task<void> reloading
            = model->reload(query.scope, [&manager, query, start] { return isQueryRevisionCurrent(manager, query, start); });
        co_await std::move(reloading);
    });
}

void GridPaneQuery::syncSelection()
{
    if (!m_selection || !m_query)
        return;
    const std::optional<AssetDescriptor>& shown = m_selection->asset();
    const std::optional<MonthViewModel::SelectionUpdate> update
        = m_model.selectionUpdate(m_query->scope, shown ? std::optional<QString>(shown->id) : std::nullopt);
    // No update means leave the selection as it is, whereas an update without an asset clears it.
    if (!update)
        return;
    // Compares the whole descriptor, so an asset with the same id but changed details is still
    // passed on.
    if (update->asset != shown)
        m_selection->select(update->asset);
    const std::optional<QString> id = update->asset ? std::optional<QString>(update->asset->id) : std::nullopt;
    if (id != m_model.selectedAssetId())
        m_model.setSelectedAssetId(id);
}

} // namespace lv
