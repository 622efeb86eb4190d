/*
 * Checks how the summary of a finished export run is stored as JSON and read back. Small builders
 * supply a context, a failure detail and a summary with fixed values, and the tests change copies
 * of them. Optional values are left out of the JSON when unset, and keys that are written in every
 * case are required on reading. The last test covers equality of failure details and of the idle
 * run state.
 */
#include "model/runs/exportrunstate.h"
#include "model/runs/exportrunsummary.h"

#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

ExportRunContext context()
{
    // The fraction .25, like the others used in these builders, is exact in binary, so dates can
    // be compared for equality after passing through text.
    return {QUuid(QStringLiteral("{6f1c2a3b-1d2e-4f50-8a9b-0c1d2e3f4a5b}")), ExportRunSource::autoSync,
        ExportRunVisibility::background, AutoSyncReason::photosChanged,
        ExportRunScope::autoExport({true, true, false, false}), ExportVersionSelection::editedWithOriginals,
        Date(756000000.25)};
}

ExportRunFailureDetail failure()
{
    ExportPlacement placement{ExportPlacement::Kind::album, QStringLiteral("collections:album:X"),
        QStringLiteral("Trip"), QStringLiteral("X"), QStringLiteral("Collections/Albums/Trip/"), Date(755000000.5)};
    return {QStringLiteral("A/L0/001"), placement, ExportVariant::editedPairedVideo,
        AutoSyncFailureCategory::iCloudTransient, QStringLiteral("PhotoLibrary:3169"),
        QStringLiteral("The network is unavailable."), Date(756000100.75)};
}

ExportRunSummary summary()
{
    ExportRunSummary s;
    s.context = context();
    s.endedAt = Date(756000200.125);
    s.enqueuedCount = 3;
    s.completedCount = 1;
    s.failedCount = 1;
    s.skippedCount = 1;
    s.result = ExportRunResult::failed;
    s.failures = {failure()};
    return s;
}

TEST(ExportRunSummaryTest, RoundTripsWithReferenceDatesAndOptionalKeys)
{
    // Between them the three summaries cover each optional key both set and unset: this one adds
    // the cancel reason and the stopping category, the manual one drops the reason.
    ExportRunSummary stopped = summary();
    stopped.cancelReason = ExportCancelReason::destinationUnavailable;
    stopped.stoppedBy = AutoSyncFailureCategory::destinationUnavailable;
    ExportRunSummary manual = summary();
    manual.context.reason.reset();
    manual.context.source = ExportRunSource::manual;
    manual.context.scope = ExportRunScope::timelineFullLibrary();
    manual.failures.clear();

    for (const ExportRunSummary& original : {summary(), stopped, manual}) {
        const QByteArray text = json::encode(original.toJson(), json::Style::prettySorted);
        const ExportRunSummary decoded = ExportRunSummary::fromJson(json::decode(text));
        EXPECT_EQ(decoded, original) << text.constData();
        // Equality of failure details looks at the placement's id and not its creation date, so
        // the date needs its own check. The default value covers the manual summary, whose failure
        // list is empty.
        EXPECT_EQ(decoded.failures.value(0, ExportRunFailureDetail()).placement.createdAt,
            original.failures.value(0, ExportRunFailureDetail()).placement.createdAt);
        const QJsonObject object = original.toJson().toObject();
        EXPECT_EQ(object.contains(QStringLiteral("cancelReason")), original.cancelReason.has_value());
        EXPECT_EQ(object.contains(QStringLiteral("stoppedBy")), original.stoppedBy.has_value());
        EXPECT_TRUE(object.value(QStringLiteral("failures")).isArray());
        // An unset reason must leave no key at all; a null written in its place would not read as
        // undefined.
        EXPECT_EQ(object[QStringLiteral("context")][QStringLiteral("reason")].isUndefined(),
            !original.context.reason.has_value());
    }

    const QJsonObject object = summary().toJson().toObject();
    EXPECT_EQ(object[QStringLiteral("endedAt")].toDouble(), 756000200.125);
    // The run id is written in upper case without braces, although it was built from lower-case
    // text with them.
    EXPECT_EQ(object[QStringLiteral("context")][QStringLiteral("runId")].toString(),
        QStringLiteral("6F1C2A3B-1D2E-4F50-8A9B-0C1D2E3F4A5B"));
    EXPECT_EQ(
        object[QStringLiteral("failures")][0][QStringLiteral("placement")][QStringLiteral("createdAt")].toDouble(),
        755000000.5);
}

// Removes one key given by a dotted path and returns the changed copy; the caller's object is
// untouched. For "context.runId" it takes the context object, calls itself with "runId" to remove
// that key, and puts the result back under "context".
QJsonObject without(QJsonObject object, const QString& path)
{
    const QStringList keys = path.split(u'.');
    if (keys.size() == 1) {
        object.remove(keys.first());
        return object;
    }
    object[keys.first()] = without(object[keys.first()].toObject(), keys.mid(1).join(u'.'));
    return object;
}

TEST(ExportRunSummaryTest, RequiresEveryAlwaysWrittenKey)
{
    const QJsonObject full = summary().toJson().toObject();
    // The three optional keys are missing from this list on purpose: cancelReason, stoppedBy and
    // context.reason may be absent.
    const char* required[] = {"context", "endedAt", "enqueuedCount", "completedCount", "failedCount", "skippedCount",
        "result", "failures", "context.runId", "context.source", "context.visibility", "context.scope",
        "context.selection", "context.startedAt"};
    for (const char* key : required)
        EXPECT_THROW(ExportRunSummary::fromJson(without(full, QString::fromLatin1(key))), json::DecodingError) << key;

    // A failure detail has no optional keys, so the list is taken from its own output and a newly
    // written key is tested automatically.
    const QJsonObject detail = failure().toJson().toObject();
    for (const QString& key : detail.keys())
        EXPECT_THROW(ExportRunFailureDetail::fromJson(without(detail, key)), json::DecodingError) << key.toStdString();

    // An explicit null has to read the same as a missing key.
    QJsonObject nullOptionals = full;
    nullOptionals[QStringLiteral("cancelReason")] = QJsonValue::Null;
    nullOptionals[QStringLiteral("stoppedBy")] = QJsonValue::Null;
    const ExportRunSummary decoded = ExportRunSummary::fromJson(nullOptionals);
    EXPECT_FALSE(decoded.cancelReason.has_value());
    EXPECT_FALSE(decoded.stoppedBy.has_value());
    EXPECT_FALSE(
        ExportRunContext::fromJson(without(full[QStringLiteral("context")].toObject(), QStringLiteral("reason")))
            .reason.has_value());
}

TEST(ExportRunSummaryTest, FailureDetailsCompareThePlacementById)
{
    // The album's title may change between two runs, so a new display name must not make the same
    // failure look different.
    ExportRunFailureDetail renamed = failure();
    renamed.placement.displayName = QStringLiteral("Renamed");
    EXPECT_EQ(renamed, failure());
    ExportRunFailureDetail other = failure();
    other.placement.id = QStringLiteral("collections:album:Y");
    EXPECT_NE(other, failure());

    ExportRunState idle;
    EXPECT_EQ(ExportRunState::idle(), idle);
    // One changed field is enough to tell a state from idle.
    idle.isAutoSyncActive = true;
    EXPECT_NE(ExportRunState::idle(), idle);
}

} // namespace
} // namespace lv
