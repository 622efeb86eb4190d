#pragma once

#include "model/selection/libraryselection.h"
#include "ui/design/viewtask.h"

#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class QTreeView;

namespace lv {

class ExportManager;
class ExportRecordStore;
class PhotoLibraryManager;
class PhotoLibraryService;
class TimelineSidebarCounts;
class TimelineSidebarModel;

// The timeline section of the sidebar, "Photos by Year": a year row each with its
// months, the years' load (again on Retry and on every library change) and the
// month counting. Its list selection edits the timeline half of the shared
// selection set. Main thread.
class TimelineSidebarView : public QWidget {
    Q_OBJECT

public:
    TimelineSidebarView(PhotoLibraryManager& manager, PhotoLibraryService& service, ExportRecordStore& records,
                        ExportManager& exports, QWidget* parent = nullptr);
    ~TimelineSidebarView() override;

    const QSet<LibrarySelection>& selectionSet() const { return m_selectionSet; }
    void setSelectionSet(const QSet<LibrarySelection>& selections);
    const QSet<int>& expandedYears() const { return m_expandedYears; }
    TimelineSidebarModel& model() const { return *m_model; }
    TimelineSidebarCounts& counts() const { return *m_counts; }
    QTreeView* tree() const { return m_tree; }
    QWidget* errorRow() const { return m_errorRow; }
    // The key of the years task: "true|revision|retry".
    QString yearsTaskKey() const;

signals:
    void selectionSetChanged(const QSet<lv::LibrarySelection>& selections);

private:
    static Task<void> loadYears(QPointer<TimelineSidebarView> self);
    void applyYears();
    void retry();
    void refreshErrorRow();
    void refreshKey();
    void followListSelection();
    void showSelection();
    void setExpanded(int year, bool expanded);

    PhotoLibraryManager& m_manager;
    std::unique_ptr<TimelineSidebarCounts> m_counts;
    TimelineSidebarModel* m_model;
    QTreeView* m_tree;
    QWidget* m_errorRow;
    QSet<LibrarySelection> m_selectionSet;
    QSet<int> m_expandedYears;
    int m_yearsRetryToken = 0;
    bool m_showingSelection = false;
    ViewTask<QString> m_yearsTask;
};

} // namespace lv
