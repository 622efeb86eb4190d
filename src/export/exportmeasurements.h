#pragma once

#include "pipeline/exportqueuecoordinating.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

// The monotonic uptime in nanoseconds; it stands still while the machine is suspended.
quint64 uptimeNanoseconds();

// An opt-in timing log of export runs: each event is one "MEASURE " line of JSON
// with sorted keys, carrying the session id given at launch. Runs, jobs and stages
// are measured one at a time; stale handles are ignored. Main thread.
class ExportMeasurements : public std::enable_shared_from_this<ExportMeasurements> {
    struct Passkey {};

public:
    using NanosecondClock = std::function<quint64()>;
    using Sink = std::function<void(const QString& line)>;

    // The measurement of one job; stale once it is finished, not current or of an ended run.
    class Job : public ExportQueueCoordinating::MeasurementJob {
    public:
        Job(std::weak_ptr<ExportMeasurements> owner, QString runId, qint64 asset, quint64 start);

        const QString& runId() const { return m_runId; }
        qint64 asset() const { return m_asset; }
        quint64 staging() const { return m_staging; }
        bool isFinished() const { return m_finished; }

    private:
        friend class ExportMeasurements;
        std::weak_ptr<ExportMeasurements> m_owner;
        QString m_runId;
        qint64 m_asset;
        quint64 m_start;
        quint64 m_staging = 0;
        bool m_finished = false;
    };

    // A timed stretch of a job; its time counts once, if it ends while its job is current.
    class Stage : public ExportQueueCoordinating::MeasurementStage {
    public:
        Stage(std::shared_ptr<Job> job, quint64 start);

    private:
        friend class ExportMeasurements;
        std::shared_ptr<Job> m_job;
        quint64 m_start;
        bool m_finished = false;
    };

    // The text after the first "--export-measurements" when it is a UUID in its
    // standard form, in its own letter case.
    static std::optional<QString> sessionIdFromArguments(const QStringList& arguments = QCoreApplication::arguments());

    // Writes the "ready" line.
    static std::shared_ptr<ExportMeasurements> create(QString sessionId, NanosecondClock now, Sink sink);
    ExportMeasurements(Passkey, QString sessionId, NanosecondClock now, Sink sink);

    // The production sink: an info line of category "Export.Measurement".
    static void logSink(const QString& line);

    const QString& sessionId() const { return m_sessionId; }
    bool hasActiveRun() const { return m_run.has_value(); }
    const std::shared_ptr<Job>& currentJob() const { return m_currentJob; }

    void runBegin(bool automatic, bool convertHEICToJPEG);
    // No job without a run or while another job is current.
    std::shared_ptr<Job> jobBegin(const QString& assetId);
    bool isCurrent(const std::shared_ptr<Job>& job) const;
    void jobEnd(const std::shared_ptr<Job>& job);
    // Ends the current job without a "jobEnd" line.
    void runEnd();

    // Null unless the job's owner exists and the job is current there.
    static std::shared_ptr<Stage> beginStage(const std::shared_ptr<Job>& job);
    static void endStage(const std::shared_ptr<Stage>& stage);
    static void completion(const std::shared_ptr<Job>& job);

    // Adds "type" and "run" and writes the line; nothing without a run.
    void emitEvent(const QString& type, QJsonObject fields);
    // Adds "schema" and "session" and hands the line to the sink; drops what cannot be written.
    void writeLine(QJsonObject fields);

private:
    struct Run {
        QString id;
        quint64 start = 0;
        QHash<QString, qint64> assets;
    };

    quint64 elapsedSince(quint64 start) const;

    QString m_sessionId;
    NanosecondClock m_now;
    Sink m_sink;
    std::optional<Run> m_run;
    std::shared_ptr<Job> m_currentJob;
};

} // namespace lv
