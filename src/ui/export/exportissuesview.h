#pragma once

#include "app/appenvironment.h"
#include "ui/design/viewtask.h"
#include "ui/export/exportissuespresentation.h"

#include <QWidget>

#include <optional>

class QLabel;
class QListView;
class QStackedWidget;

namespace lv {

class ExportIssueDelegate;
class ExportIssuesModel;

// The Export Issues tab: the current destination's failed versions by category,
// with the notice of a history that cannot be shown and the empty states. File
// names and dates the records lack come from the library in a view task that
// restarts whenever the list changes. The list is rebuilt only while it shows,
// and once when it shows again after changes. Main thread.
class ExportIssuesView : public QWidget {
    Q_OBJECT

public:
    // A row's accessible action while its Retry may be pressed.
    static constexpr auto kRetryAction = "Retry";

    explicit ExportIssuesView(AppEnvironment environment, QWidget* parent = nullptr);
    ~ExportIssuesView() override;

    const ExportIssuesPresentation& presentation() const;
    std::optional<QString> notice() const;
    QListView* list() const { return m_list; }
    ExportIssueDelegate* delegate() const { return m_delegate; }
    // The load of names and dates now running or last run.
    const ViewTask<ExportIssueMetadataRequest>& metadataTask() const { return *m_metadataTask; }

    // Rebuilds at once instead of on the next turn.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void observe();
    void scheduleRebuild();
    void retry(const ExportIssue& issue);
    static Task<void> loadMetadata(QPointer<ExportIssuesView> view, ExportIssueMetadataRequest request);

    AppEnvironment m_environment;
    ExportIssuesModel* m_model = nullptr;
    ExportIssueDelegate* m_delegate = nullptr;
    QLabel* m_notice = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_unavailable = nullptr;
    QListView* m_list = nullptr;
    std::optional<ExportIssuesPresentation::LoadedMetadata> m_loaded;
    std::unique_ptr<ViewTask<ExportIssueMetadataRequest>> m_metadataTask;
    bool m_rebuildScheduled = false;
    bool m_stale = false;
};

} // namespace lv
