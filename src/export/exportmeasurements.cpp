/*
 * Turns export activity into timing records, each a prefixed line of compact JSON handed to a
 * sink. A run has to be open before a job can begin, and a job has to be current before its stages
 * are timed. Stage durations add up inside the job and go out with its end record, while run and
 * job durations are taken from the same injected clock. Calls that come with a stale or null
 * handle, or without a run, do nothing, so callers need no checks of their own.
 */
#include "export/exportmeasurements.h"

#include "platform/core/json.h"
#include "platform/core/logger.h"

#include <QUtf8StringView>
#include <QUuid>

#include <ctime>

namespace lv {

namespace {

const QString kMeasurementsArgument = QStringLiteral("--export-measurements");

// Exactly 8-4-4-4-12 hexadecimal digits, without braces.
bool isStandardUuidText(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hexDigit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hexDigit)
            return false;
    }
    return true;
}

// QJsonValue has a constructor for qint64 but none for quint64, so a raw reading would be
// ambiguous. Nanosecond values fit up to about 292 years; larger ones would turn negative.
qint64 jsonInteger(quint64 value)
{
    return static_cast<qint64>(value);
}

} // namespace

quint64 uptimeNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication, so the product is computed in 64 bits: 2
    // s and 5 ns give 2000000005.
    return static_cast<quint64>(now.tv_sec) * 1'000'000'000ull + static_cast<quint64>(now.tv_nsec);
}

ExportMeasurements::Job::Job(std::weak_ptr<ExportMeasurements> owner, QString runId, qint64 asset, quint64 start)
    : m_owner(std::move(owner))
    , m_runId(std::move(runId))
    , m_asset(asset)
    , m_start(start)
{
}

ExportMeasurements::Stage::Stage(std::shared_ptr<Job> job, quint64 start)
    : m_job(std::move(job))
    , m_start(start)
{
}

std::optional<QString> ExportMeasurements::sessionIdFromArguments(const QStringList& arguments)
{
    // The argument has to match as a whole, so a form joined with "=" is not found. The first
    // match decides: if its value is missing or malformed, a later occurrence is not tried.
    const qsizetype index = arguments.indexOf(kMeasurementsArgument);
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    const QString& candidate = arguments.at(index + 1);
    if (!isStandardUuidText(candidate))
        return std::nullopt;
    return candidate;
}

std::shared_ptr<ExportMeasurements> ExportMeasurements::create(QString sessionId, NanosecondClock now, Sink sink)
{
    // The object must live in a shared_ptr, as jobBegin hands out weak_from_this().
    auto measurements = std::make_shared<ExportMeasurements>(Passkey{}, std::move(sessionId), std::move(now),
        std::move(sink));
    // Goes straight to writeLine, because emitEvent drops everything while there is no run.
    measurements->writeLine({{QStringLiteral("type"), QStringLiteral("ready")}});
    return measurements;
}

ExportMeasurements::ExportMeasurements(Passkey, QString sessionId, NanosecondClock now, Sink sink)
    : m_sessionId(std::move(sessionId))
    , m_now(std::move(now))
    , m_sink(std::move(sink))
{
}

void ExportMeasurements::logSink(const QString& line)
{
    static const Logger logger(QStringLiteral("Export.Measurement"));
    logger.info("%{public}s", line);
}

void ExportMeasurements::runBegin(bool automatic, bool convertHEICToJPEG)
{
    // A second begin leaves the open run, its id and its start time as they are.
    if (m_run)
        return;
    const quint64 start = m_now();
    m_run = Run{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), start, {}};
    emitEvent(QStringLiteral("runBegin"),
        {{QStringLiteral("automatic"), automatic}, {QStringLiteral("convertHEICToJPEG"), convertHEICToJPEG}});
}

std::shared_ptr<ExportMeasurements::Job> ExportMeasurements::jobBegin(const QString& assetId)
{
    if (!m_run || m_currentJob)
        return nullptr;
    // Assets are numbered from 1 in the order first seen in the run, and a repeat keeps its
    // number: A, B, A gives 1, 2, 1. Event lines carry this number instead of the library
    // identifier.
    auto number = m_run->assets.constFind(assetId);
    if (number == m_run->assets.constEnd())
        number = m_run->assets.insert(assetId, m_run->assets.size() + 1);
    m_currentJob = std::make_shared<Job>(weak_from_this(), m_run->id, *number, m_now());
    return m_currentJob;
}

bool ExportMeasurements::isCurrent(const std::shared_ptr<Job>& job) const
{
    return job && m_run && m_run->id == job->m_runId && m_currentJob == job && !job->m_finished;
}

void ExportMeasurements::jobEnd(const std::shared_ptr<Job>& job)
{
    if (!isCurrent(job))
        return;
    // The duration is read before the line is built, so writing it does not count towards the job.
    const quint64 wall = elapsedSince(job->m_start);
    emitEvent(QStringLiteral("jobEnd"),
        {{QStringLiteral("wallNs"), jsonInteger(wall)}, {QStringLiteral("stageNs"), jsonInteger(job->m_staging)}});
    job->m_finished = true;
    m_currentJob.reset();
}

void ExportMeasurements::runEnd()
{
    if (!m_run)
        return;
    // The event has to precede the resets, since emitEvent takes the run id from m_run.
    emitEvent(QStringLiteral("runEnd"), {{QStringLiteral("wallNs"), jsonInteger(elapsedSince(m_run->start))}});
    m_currentJob.reset();
    m_run.reset();
}

std::shared_ptr<ExportMeasurements::Stage> ExportMeasurements::beginStage(const std::shared_ptr<Job>& job)
{
    const std::shared_ptr<ExportMeasurements> owner = job ? job->m_owner.lock() : nullptr;
    if (!owner || !owner->isCurrent(job))
        return nullptr;
    return std::make_shared<Stage>(job, owner->m_now());
}

void ExportMeasurements::endStage(const std::shared_ptr<Stage>& stage)
{
    // The flag is set even when the job turns out to be stale, so a repeated end cannot add the
    // time again.
    if (!stage || std::exchange(stage->m_finished, true))
        return;
    const std::shared_ptr<ExportMeasurements> owner = stage->m_job->m_owner.lock();
    if (!owner || !owner->isCurrent(stage->m_job))
        return;
    const quint64 reading = owner->m_now();
    // A reading before the start is ignored, as the unsigned difference would wrap to a huge
    // value. Overlapping stages are summed: two parallel ones of 5 ms add 10 ms, so the total can
    // exceed the job's wall time.
    if (reading >= stage->m_start)
        stage->m_job->m_staging += reading - stage->m_start;
}

void ExportMeasurements::completion(const std::shared_ptr<Job>& job)
{
    const std::shared_ptr<ExportMeasurements> owner = job ? job->m_owner.lock() : nullptr;
    if (!owner || !owner->isCurrent(job))
        return;
    // "atNs" is the plain clock reading, not the time since the run or job began.
    owner->emitEvent(QStringLiteral("completion"),
        {{QStringLiteral("asset"), job->m_asset}, {QStringLiteral("atNs"), jsonInteger(owner->m_now())}});
}

void ExportMeasurements::emitEvent(const QString& type, QJsonObject fields)
{
    if (!m_run)
        return;
    // Inserted last, so these keys replace fields of the same name from the caller.
    fields.insert(QStringLiteral("type"), type);
    fields.insert(QStringLiteral("run"), m_run->id);
    writeLine(std::move(fields));
}

void ExportMeasurements::writeLine(QJsonObject fields)
{
    fields.insert(QStringLiteral("schema"), 1);
    fields.insert(QStringLiteral("session"), m_sessionId);
    QByteArray json;
    try {
        json = json::encode(fields, json::Style::compact);
    } catch (const json::EncodingError&) {
        // A record that cannot be encoded is dropped here, so the exception does not reach the
        // export being measured.
        return;
    }
    if (!QUtf8StringView(json).isValidUtf8())
        return;
    m_sink(QStringLiteral("MEASURE ") + QString::fromUtf8(json));
}

quint64 ExportMeasurements::elapsedSince(quint64 start) const
{
    const quint64 reading = m_now();
    return reading >= start ? reading - start : 0;
}

} // namespace lv
