#pragma once

#include "app/appenvironment.h"
#include "export/importcoordinating.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace lv {

// The sheet that rebuilds a destination's records from what its folder holds,
// before Auto Export may write there: for a current and a legacy record set of
// one destination, or for a folder with files but no records. The rebuild is an
// import run without its own sheet. Window-modal, opened with open(). Main thread.
class DestinationRecordRecoveryView : public QDialog {
    Q_OBJECT

public:
    enum class Mode { migrationConflict, orphanedProgress };

    struct Phase {
        enum class Kind { idle, reconciling, succeeded, failed };
        Kind kind = Kind::idle;
        qint64 matched = 0;
        qint64 unmatched = 0;
        qint64 prunedRecords = 0;
        QString message;
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    static constexpr auto kCouldNotStart = "Couldn't start the rebuild — the destination or its records aren't "
                                           "ready. Reconnect the drive if it's disconnected, then try again.";
    static constexpr auto kDidNotComplete = "Import did not complete. Try again or cancel.";
    static constexpr auto kAlbumsNotRebuilt =
        "Album history couldn't be rebuilt. Resolve the export history alert, then try again.";

    DestinationRecordRecoveryView(Mode mode, AppEnvironment environment, std::function<void()> onRebuildComplete,
                                  std::function<void()> onUseAsIs = {}, QWidget* parent = nullptr);

    const Phase& phase() const { return m_phase; }
    bool isRebuildAvailable() const;
    static QString stageText(const std::optional<ImportCoordinating::Stage>& stage);
    // "Current id: …" and "Legacy id: …"; empty without a conflict.
    QStringList diagnosticLines() const;
    QString unavailableText() const;
    // The lines of the succeeded phase.
    QStringList resultLines() const;

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* useAsIsButton() const { return m_useAsIs; }
    QPushButton* rebuildButton() const { return m_rebuild; }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    QLabel* unavailableLabel() const { return m_unavailable; }

public slots:
    // While the rebuild runs, cancels it instead; the window's close button comes here too.
    void reject() override;

private:
    void build();
    QWidget* buildIdlePage();
    void observe();
    void refresh();
    void startRebuild();
    void importingChanged();
    void setPhase(Phase phase);

    Mode m_mode;
    AppEnvironment m_environment;
    std::function<void()> m_onRebuildComplete;
    std::function<void()> m_onUseAsIs;
    Phase m_phase;
    bool m_didCancelReconcile = false;

    QToolButton* m_diagnosticsToggle = nullptr;
    QLabel* m_diagnostics = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_idlePage = nullptr;
    QWidget* m_reconcilingPage = nullptr;
    QWidget* m_succeededPage = nullptr;
    QWidget* m_failedPage = nullptr;
    QLabel* m_unavailable = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_stage = nullptr;
    QLabel* m_succeededTitle = nullptr;
    QLabel* m_resultLines = nullptr;
    QLabel* m_failure = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_useAsIs = nullptr;
    QPushButton* m_rebuild = nullptr;
    QPushButton* m_done = nullptr;
    QPushButton* m_tryAgain = nullptr;
};

} // namespace lv
