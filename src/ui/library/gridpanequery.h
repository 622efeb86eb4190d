#pragma once

#include "model/library/photolibraryquery.h"
#include "ui/design/viewtask.h"

#include <QObject>
#include <QString>

#include <optional>

class QWidget;

namespace lv {

class AssetSelectionModel;
class MonthViewModel;
class PhotoLibraryManager;

// What a pane over a month model does with its library query: it observes the query
// while the pane shows, loads it when shown or given another key, reloads it in place
// when a library change concerns it, and keeps the shared asset selection and the
// model's selection in step. Main thread.
class GridPaneQuery : public QObject {
    Q_OBJECT

public:
    // All outlive the object; `selection` may be null.
    GridPaneQuery(QWidget* pane, PhotoLibraryManager& manager, MonthViewModel& model, AssetSelectionModel* selection);
    ~GridPaneQuery() override;

    // The query and the key of its load; moves the observation along while shown.
    void setQuery(const PhotoLibraryQuery& query, const QString& loadKey);
    const std::optional<PhotoLibraryQuery>& query() const { return m_query; }
    // The query observed now, while the pane shows.
    const std::optional<PhotoLibraryQuery>& observed() const { return m_observed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static Task<void> load(QPointer<GridPaneQuery> self);
    void observe(const PhotoLibraryQuery& query);
    void followRevision();
    void syncSelection();

    QWidget* m_pane;
    PhotoLibraryManager& m_manager;
    MonthViewModel& m_model;
    AssetSelectionModel* m_selection;
    std::optional<PhotoLibraryQuery> m_query;
    std::optional<PhotoLibraryQuery> m_observed;
    qint64 m_seenRevision = 0;
    ViewTask<QString> m_loadTask;
};

} // namespace lv
