/*
 * Keeps the raw progress values apart from the snapshot that views bind to. A setter updates its
 * source and emits that source's signal at once, while presentationChanged follows only when the
 * combined snapshot differs from the last one. A writer that changes several sources together
 * brackets them with beginSourceUpdate and endSourceUpdate. The clock can be supplied by the
 * owner, and the task that waits for the window's end shares it.
 */
#pragma once

#include "model/records/exportplacement.h"
#include "model/runs/manualexportsummary.h"
#include "model/runs/renderactivity.h"
#include "platform/async/clock.h"
#include "platform/async/taskhandle.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace lv {

// The progress of the current export and the last manual run's summary. Writers
// set the sources; views read only presentation, whose publication is coalesced
// into one per 0.2 s window and immediate at run edges. Main thread only.
class ExportProgressState : public QObject {
    Q_OBJECT
    Q_PROPERTY(Presentation presentation READ presentation NOTIFY presentationChanged)
    Q_PROPERTY(std::optional<lv::ManualExportSummary> manualSummary READ manualSummary WRITE setManualSummary NOTIFY
                   manualSummaryChanged)
    Q_PROPERTY(
        qint64 totalJobsEnqueued READ totalJobsEnqueued WRITE setTotalJobsEnqueued NOTIFY totalJobsEnqueuedChanged)
    Q_PROPERTY(
        qint64 totalJobsCompleted READ totalJobsCompleted WRITE setTotalJobsCompleted NOTIFY totalJobsCompletedChanged)
    Q_PROPERTY(std::optional<QString> currentAssetFilename READ currentAssetFilename WRITE setCurrentAssetFilename
                   NOTIFY currentAssetFilenameChanged)
    Q_PROPERTY(std::optional<lv::RenderActivity> renderActivity READ renderActivity WRITE setRenderActivity NOTIFY
                   renderActivityChanged)
    Q_PROPERTY(std::optional<QString> emptyRunMessage READ emptyRunMessage WRITE setEmptyRunMessage NOTIFY
                   emptyRunMessageChanged)
    Q_PROPERTY(std::optional<QString> queueWarningMessage READ queueWarningMessage WRITE setQueueWarningMessage NOTIFY
                   queueWarningMessageChanged)
    Q_PROPERTY(std::optional<lv::ExportPlacement> currentJobPlacement READ currentJobPlacement WRITE
                   setCurrentJobPlacement NOTIFY currentJobPlacementChanged)

public:
    // The published snapshot of the seven sources.
    struct Presentation {
        std::optional<ManualExportSummary> manualSummary;
        qint64 totalJobsEnqueued = 0;
        qint64 totalJobsCompleted = 0;
        std::optional<QString> currentAssetFilename;
        std::optional<RenderActivity> renderActivity;
        std::optional<QString> emptyRunMessage;
        std::optional<QString> queueWarningMessage;

        // Decides whether there is anything to publish: equal snapshots emit no signal.
        friend bool operator==(const Presentation&, const Presentation&) = default;
    };

    // In seconds, counted from the first change that has to wait.
    static constexpr double kCoalescingWindow = 0.2;

    // Without a clock the system clock paces the coalesced publication.
    explicit ExportProgressState(std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);
    ~ExportProgressState() override;

    const Presentation& presentation() const { return m_presentation; }
    const std::optional<ManualExportSummary>& manualSummary() const { return m_manualSummary; }
    qint64 totalJobsEnqueued() const { return m_totalJobsEnqueued; }
    qint64 totalJobsCompleted() const { return m_totalJobsCompleted; }
    const std::optional<QString>& currentAssetFilename() const { return m_currentAssetFilename; }
    const std::optional<RenderActivity>& renderActivity() const { return m_renderActivity; }
    const std::optional<QString>& emptyRunMessage() const { return m_emptyRunMessage; }
    const std::optional<QString>& queueWarningMessage() const { return m_queueWarningMessage; }
    // Not part of Presentation, so a change reaches only listeners of its own signal.
    const std::optional<ExportPlacement>& currentJobPlacement() const { return m_currentJobPlacement; }
    const Clock& clock() const { return *m_clock; }

    void setManualSummary(const std::optional<ManualExportSummary>& summary);
    // Passing from zero to a positive count, or back, publishes without waiting.
    void setTotalJobsEnqueued(qint64 count);
    void setTotalJobsCompleted(qint64 count);
    void setCurrentAssetFilename(const std::optional<QString>& filename);
    void setRenderActivity(const std::optional<RenderActivity>& activity);
    void setEmptyRunMessage(const std::optional<QString>& message);
    void setQueueWarningMessage(const std::optional<QString>& message);
    // Stores even an equal placement, whose other fields may differ, but then emits nothing.
    void setCurrentJobPlacement(const std::optional<ExportPlacement>& placement);

    // Publishes now when asked to, when no jobs are enqueued or when all are done, and otherwise
    // at the end of the window. An open batch postpones either.
    void schedulePresentation(bool immediate);
    void publishPresentation();

    // A writer's batch: publication waits until the outermost batch ends.
    void beginSourceUpdate();
    // Each call must match an earlier beginSourceUpdate; a batch left open holds publication back
    // for good.
    void endSourceUpdate();

    void dismissSummary(const QUuid& id);
    bool isSummaryVisible(const QUuid& id) const;

signals:
    // May fire several times in one publication if a listener changes a source.
    void presentationChanged();
    void manualSummaryChanged();
    void totalJobsEnqueuedChanged();
    void totalJobsCompletedChanged();
    void currentAssetFilenameChanged();
    void renderActivityChanged();
    void emptyRunMessageChanged();
    void queueWarningMessageChanged();
    void currentJobPlacementChanged();

private:
    Presentation snapshot() const;
    void cancelPendingPresentation();

    // What was last published; it may lag behind the sources below.
    Presentation m_presentation;
    std::optional<ManualExportSummary> m_manualSummary;
    qint64 m_totalJobsEnqueued = 0;
    qint64 m_totalJobsCompleted = 0;
    std::optional<QString> m_currentAssetFilename;
    std::optional<RenderActivity> m_renderActivity;
    std::optional<QString> m_emptyRunMessage;
    std::optional<QString> m_queueWarningMessage;
    std::optional<ExportPlacement> m_currentJobPlacement;
    std::shared_ptr<Clock> m_clock;
    // Valid while a publication waits, which keeps a second one from being started.
    TaskHandle<void> m_pendingPresentation;
    // Raised on scheduling and on publishing; a task that wakes with an older number gives up.
    qint64 m_presentationGeneration = 0;
    // Stops a listener's change from starting a nested publication.
    bool m_isPublishing = false;
    // Batches nest, and only the return to 0 releases publication.
    qint64 m_sourceUpdateDepth = 0;
    // Set by a scheduled change within a batch, urgent or not.
    bool m_deferredChange = false;
    // Set when something in the batch calls for immediate publication; it wins over
    // m_deferredChange.
    bool m_deferredFlush = false;
};

} // namespace lv
