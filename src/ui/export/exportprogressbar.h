#pragma once

#include "app/appenvironment.h"
#include "ui/design/viewtask.h"
#include "ui/export/exportprogresspresentation.h"
#include "ui/export/exportsuccesscheckmark.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace lv {

class AppearTransitionModifier;
class ElidedLabel;
class ExportProgressFill;
class SymbolView;

// The strip under the destination banner: nothing, the notice of an export that
// found nothing to do, the live progress of the current export, or the last manual
// export's summary with its follow-up actions. A summary without problems
// dismisses itself after successDelay.
class ExportProgressBar : public QWidget {
    Q_OBJECT

public:
    static constexpr double kSuccessDelaySeconds = 5;
    using SuccessDelay = std::function<Task<void>()>;

    struct Options {
        // Absent: kSuccessDelaySeconds on the environment's clock.
        SuccessDelay successDelay;
        // Absent: the environment's openSettings.
        std::function<void()> settingsOpener;
    };

    // The environment's services outlive the bar.
    explicit ExportProgressBar(const AppEnvironment& environment, Options options = {}, QWidget* parent = nullptr);
    ~ExportProgressBar() override;

    const ExportProgressPresentation::Content& content() const { return m_content; }
    QString countText() const;
    QString currentFileName() const;
    QString activityAccessibleText() const;
    QString renderActivityText() const;
    QString summaryText() const;
    ExportProgressFill* fill() const { return m_fill; }
    QWidget* progressRow() const { return m_progressRow; }
    QPushButton* viewIssuesButton() const { return m_viewIssues; }
    QToolButton* dismissButton() const { return m_dismiss; }
    QPushButton* importButton() const { return m_import; }
    ExportSuccessCheckmark* checkmark() const { return m_checkmark; }
    // Entering or leaving with the appear transition.
    bool isTransitioning() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeEmptyRow();
    QWidget* makeWarningRow();
    QWidget* makeProgressRow();
    QWidget* makeSummaryRows();
    void fitRowsToFont();
    void refresh();
    void showActive(const ExportProgressState::Presentation& presentation);
    void showSummary(const ManualExportSummary& summary);
    void refreshImportButton();
    void viewIssues();
    void importExistingBackup();
    static Task<void> dismissWhenSettled(QPointer<ExportProgressBar> self, SuccessDelay delay);

    AppEnvironment m_environment;
    Options m_options;
    ExportProgressPresentation::Content m_content;
    std::optional<QUuid> m_shownSummaryId;
    QWidget* m_emptyRow = nullptr;
    ElidedLabel* m_emptyMessage = nullptr;
    QWidget* m_warningRow = nullptr;
    QLabel* m_warningMessage = nullptr;
    QWidget* m_progressRow = nullptr;
    ExportProgressFill* m_fill = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_activity = nullptr;
    ElidedLabel* m_fileName = nullptr;
    QLabel* m_renderActivity = nullptr;
    QWidget* m_summaryRows;
    QHBoxLayout* m_summaryHeader = nullptr;
    QPointer<ExportSuccessCheckmark> m_checkmark;
    SymbolView* m_warningSymbol = nullptr;
    QLabel* m_summaryTitle = nullptr;
    QPushButton* m_viewIssues = nullptr;
    QToolButton* m_dismiss = nullptr;
    QLabel* m_failureMessage = nullptr;
    QLabel* m_missingHint = nullptr;
    QPushButton* m_import = nullptr;
    AppearTransitionModifier* m_appear = nullptr;
    ViewTask<std::optional<QUuid>> m_autoDismiss;
};

} // namespace lv
