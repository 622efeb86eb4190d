#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace lv {

// What the variant exporter needs of the month queue, which lies above it: the
// staleness token of export work and the timing of the job being measured.
// Every measurement operation does nothing when no measurement log exists or the
// handle is stale. Main thread.
class ExportQueueCoordinating {
public:
    // Handles of the measurement log, opaque down here.
    class MeasurementJob {
    public:
        virtual ~MeasurementJob();
    };
    class MeasurementStage {
    public:
        virtual ~MeasurementStage();
    };

    virtual ~ExportQueueCoordinating();

    // Moves on when a run is cancelled or superseded; work that noted an older
    // value ends without effect.
    virtual qint64 generation() const = 0;

    // The job being measured, or null.
    virtual std::shared_ptr<MeasurementJob> currentMeasurementJob() const = 0;
    virtual bool isCurrent(const std::shared_ptr<MeasurementJob>& job) const = 0;
    // A timed stage of the job, or null when the job is not current.
    virtual std::shared_ptr<MeasurementStage> beginStage(const std::shared_ptr<MeasurementJob>& job) = 0;
    // Ends a stage once, adding its time to its job while that job is current.
    virtual void endStage(const std::shared_ptr<MeasurementStage>& stage) = 0;
    // Marks the moment one of the job's files was done.
    virtual void completion(const std::shared_ptr<MeasurementJob>& job) = 0;

    // A job is staging its files: a commit group may wait for its moves.
    virtual bool isStagingJob() const { return false; }
    // Told on the main thread after a job's hand-off or end when no job stages any longer.
    virtual void setStagingEndedHandler(std::function<void()> handler) { Q_UNUSED(handler); }
};

} // namespace lv
