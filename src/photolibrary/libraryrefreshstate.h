#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "model/library/photolibraryquery.h"
#include "model/library/photolibraryyearcount.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"
#include "platform/core/logger.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class AutoSyncCancellable;
class AutoSyncClock;
class PhotoLibraryService;

// A map from observed query to whether a change touched it (true) or certainly
// not (false); a missing query, an empty map and no map all mean "may have changed".
using QueryChanges = QHash<PhotoLibraryQuery, bool>;

// The collection tree and year counts for the views, loaded at most once per
// library generation, and the per-query revisions that tell views to reload.
// Library changes move the generation at once and the revisions at most once
// per 0.5 s burst. Main thread.
class LibraryRefreshState : public QObject {
    Q_OBJECT

public:
    static constexpr double kDebounceDelay = 0.5;

    struct QueryRevision {
        PhotoLibraryQuery query;
        qint64 revision = 0;

        friend bool operator==(const QueryRevision&, const QueryRevision&) = default;
    };

    // The service must outlive the state.
    LibraryRefreshState(PhotoLibraryService& service, std::shared_ptr<AutoSyncClock> clock, QObject* parent = nullptr);
    ~LibraryRefreshState() override;

    qint64 revision() const { return m_revision; }
    const std::optional<QList<PhotoCollectionDescriptor>>& tree() const { return m_tree; }
    bool treeLoadFailed() const { return m_treeLoad.failed; }
    const QList<PhotoLibraryYearCount>& years() const { return m_years; }
    bool yearsLoadFailed() const { return m_yearsLoad.failed; }
    qint64 generation() const { return m_generation; }

    // 0 for a query without an entry.
    qint64 revision(const PhotoLibraryQuery& query) const;
    // The current generation for a query without an entry.
    qint64 sourceRevision(const PhotoLibraryQuery& query) const;
    void markLoaded(const PhotoLibraryQuery& query);
    void forgetQuery(const PhotoLibraryQuery& query);

    // Never throw; concurrent callers share one load.
    Task<void> loadTree();
    Task<void> loadYears();

    // Only through the manager's library revision.
    void noteLibraryChange(const std::optional<QueryChanges>& queryChanges);
    void applyPendingChanges();

signals:
    void revisionChanged();
    void treeChanged();
    void treeLoadFailedChanged();
    void yearsChanged();
    void yearsLoadFailedChanged();

private:
    template <class Loaded>
    struct Load {
        // The generation the value was loaded for; absent when it must be loaded again.
        std::optional<qint64> generation;
        TaskHandle<Loaded> task;
        bool failed = false;

        // The library changed: the value must be loaded again, and a load in flight is stale.
        void restart()
        {
            generation.reset();
            if (task.isValid())
                std::exchange(task, {}).cancel();
        }
    };
    struct TreeLoad;
    struct YearsLoad;

    template <class Kind>
    static Task<void> load(QPointer<LibraryRefreshState> self);
    void setTree(QList<PhotoCollectionDescriptor> tree);
    void setYears(QList<PhotoLibraryYearCount> years);

    PhotoLibraryService& m_service;
    const std::shared_ptr<AutoSyncClock> m_clock;
    Logger m_logger{QStringLiteral("Photos")};
    qint64 m_revision = 0;
    std::optional<QList<PhotoCollectionDescriptor>> m_tree;
    QList<PhotoLibraryYearCount> m_years;
    Load<QList<PhotoCollectionDescriptor>> m_treeLoad;
    Load<QList<PhotoLibraryYearCount>> m_yearsLoad;
    std::shared_ptr<AutoSyncCancellable> m_scheduled;
    bool m_hasPending = false;
    std::optional<QueryChanges> m_pendingChanges;
    QHash<PhotoLibraryQuery, qint64> m_querySourceRevisions;
    QHash<PhotoLibraryQuery, qint64> m_queryRevisions;
    qint64 m_generation = 0;
};

} // namespace lv
