/*
 * Checks the export measurement log with a hand-set clock and a list that collects the lines it
 * writes. A run has to be open before a job can begin, and a job before a stage can; the handles
 * returned for them are passed back to end them, and durations are differences between clock
 * readings. Much of the code deals with handles used twice, too late or after the log is gone. The
 * rest covers reading the session id from arguments, the sink into the logger, and the uptime
 * clock.
 */
#include "export/exportmeasurements.h"

#include "platform/core/json.h"
#include "platform/core/logger.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lv {
namespace {

const QString kSession = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

struct SessionCase {
    const char* name;
    QStringList arguments;
    std::optional<QString> sessionId;
};

class SessionIdTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionIdTest, TakesOnlyAStandardUuidAfterTheFirstSwitch)
{
    EXPECT_EQ(ExportMeasurements::sessionIdFromArguments(GetParam().arguments), GetParam().sessionId);
}

// The rejected ids are near misses: braces added, one digit outside hex, one hyphen moved. In
// "secondNotRead" a valid id follows the second switch, but the "x" after the first one has
// already settled the result.
INSTANTIATE_TEST_SUITE_P(Arguments, SessionIdTest,
    ::testing::Values(
        SessionCase{"upperCase", {"lumvale", "--export-measurements", kSession}, kSession},
        SessionCase{"lowerCaseKept", {"lumvale", "--export-measurements", kSession.toLower()}, kSession.toLower()},
        SessionCase{"braces", {"lumvale", "--export-measurements", "{" + kSession + "}"}, std::nullopt},
        SessionCase{"notHex", {"lumvale", "--export-measurements", "6F9619FF-8B86-D011-B42D-00C04FC964FG"},
            std::nullopt},
        SessionCase{"hyphensMoved", {"lumvale", "--export-measurements", "6F9619FF8-B86-D011-B42D-00C04FC964FF"},
            std::nullopt},
        SessionCase{"word", {"lumvale", "--export-measurements", "now"}, std::nullopt},
        SessionCase{"last", {"lumvale", "--export-measurements"}, std::nullopt},
        SessionCase{"secondNotRead", {"--export-measurements", "x", "--export-measurements", kSession}, std::nullopt},
        SessionCase{"caseOfSwitch", {"--Export-Measurements", kSession}, std::nullopt},
        SessionCase{"absent", {"lumvale", kSession}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class ExportMeasurementsTest : public ::testing::Test {
protected:
    quint64 clock = 1000;
    QStringList lines;
    // Declared after clock and lines because its callbacks reach both through this: members are
    // built in declaration order and destroyed in reverse.
    std::shared_ptr<ExportMeasurements> measurements = ExportMeasurements::create(
        kSession, [this] { return clock; }, [this](const QString& line) { lines << line; });

    // The runs' ids replaced by "RUN", for comparison with written lines.
    QStringList linesWithoutRunIds() const
    {
        // Run ids differ from run to run, so they can't be compared literally. The pattern accepts
        // upper-case hex only; a lower-case id would stay in the line and fail the comparison.
        static const QRegularExpression runId(
            QStringLiteral(R"("run":"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")"));
        QStringList result;
        // Iterates by value because QString::replace changes the string in place, and the
        // collected lines must stay as written.
        for (QString line : lines)
            result << line.replace(runId, QStringLiteral(R"("run":"RUN")"));
        return result;
    }
};

TEST_F(ExportMeasurementsTest, EachEventIsOneSortedLineWithItsKeys)
{
    measurements->runBegin(true, false);
    clock = 1100;
    auto job = measurements->jobBegin("asset-A");
    clock = 1200;
    auto stage = ExportMeasurements::beginStage(job);
    clock = 1250;
    ExportMeasurements::endStage(stage);
    ExportMeasurements::completion(job);
    measurements->emitEvent("turn", {{"durationNs", 16000001}});
    clock = 1400;
    measurements->jobEnd(job);
    clock = 2000;
    measurements->runEnd();

    const QString session = QStringLiteral(R"("session":"%1")").arg(kSession);
    // The numbers follow from the clock: the stage took 1250 - 1200 = 50, the job 1400 - 1100 =
    // 300 and the run 2000 - 1000 = 1000. A completion carries the plain reading, 1250, instead of
    // a difference.
    const QStringList expected{
        R"(MEASURE {"schema":1,)" + session + R"(,"type":"ready"})",
        R"(MEASURE {"automatic":true,"convertHEICToJPEG":false,"run":"RUN","schema":1,)" + session
            + R"(,"type":"runBegin"})",
        R"(MEASURE {"asset":1,"atNs":1250,"run":"RUN","schema":1,)" + session + R"(,"type":"completion"})",
        R"(MEASURE {"durationNs":16000001,"run":"RUN","schema":1,)" + session + R"(,"type":"turn"})",
        R"(MEASURE {"run":"RUN","schema":1,)" + session + R"(,"stageNs":50,"type":"jobEnd","wallNs":300})",
        R"(MEASURE {"run":"RUN","schema":1,)" + session + R"(,"type":"runEnd","wallNs":1000})",
    };
    EXPECT_EQ(linesWithoutRunIds(), expected);
    for (const QString& line : lines) {
        // The prefix "MEASURE " is 8 characters long; what follows it must parse as JSON by
        // itself.
        const QJsonObject object = json::decode(line.sliced(8).toUtf8()).toObject();
        EXPECT_EQ(object.value("schema").toInteger(), 1);
        EXPECT_FALSE(line.contains(QLatin1String("asset-A")));
    }
    const QString runId = json::decode(lines[1].sliced(8).toUtf8()).toObject().value("run").toString();
    EXPECT_EQ(runId, runId.toUpper());
}

TEST_F(ExportMeasurementsTest, StaleHandlesWriteAndAddNothing)
{
    // No run is open yet, so there is no job handle, and the event below leaves no line. The count
    // of 4 at the end confirms it.
    EXPECT_EQ(measurements->jobBegin("A"), nullptr);
    measurements->emitEvent("turn", {{"durationNs", 20000000}});
    measurements->runBegin(false, true);
    measurements->runBegin(false, true);
    auto job = measurements->jobBegin("A");
    // One job at a time: while A is open, a second begin returns null.
    EXPECT_EQ(measurements->jobBegin("B"), nullptr);
    auto stage = ExportMeasurements::beginStage(job);
    // Begins at 1000 like the first stage but is ended at 1030, after its job. Had it counted, the
    // job's staging total would be 40 instead of 10.
    auto lateStage = ExportMeasurements::beginStage(job);
    clock += 10;
    ExportMeasurements::endStage(stage);
    clock += 10;
    ExportMeasurements::endStage(stage);
    measurements->jobEnd(job);
    measurements->jobEnd(job);
    clock += 10;
    ExportMeasurements::endStage(lateStage);
    ExportMeasurements::completion(job);
    EXPECT_EQ(ExportMeasurements::beginStage(job), nullptr);
    EXPECT_FALSE(measurements->isCurrent(job));

    // The run ends before this job does, so neither its end nor its completion may write a line
    // after runEnd.
    auto cutOff = measurements->jobBegin("B");
    measurements->runEnd();
    measurements->jobEnd(cutOff);
    ExportMeasurements::completion(cutOff);

    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].contains(R"("type":"runBegin")"));
    EXPECT_TRUE(lines[2].contains(R"("stageNs":10,"type":"jobEnd","wallNs":20)"));
    EXPECT_TRUE(lines[3].contains(R"("type":"runEnd")"));
    EXPECT_EQ(job->staging(), 10u);
}

TEST_F(ExportMeasurementsTest, AssetNumbersFollowFirstAppearanceAndRestartEachRun)
{
    // The job must be ended before the next call, since a begin with a job still open returns null
    // and job->asset() would then dereference it.
    const auto numberOf = [this](const QString& asset) {
        auto job = measurements->jobBegin(asset);
        const qint64 number = job->asset();
        measurements->jobEnd(job);
        return number;
    };
    measurements->runBegin(false, false);
    EXPECT_EQ(numberOf("A"), 1);
    EXPECT_EQ(numberOf("B"), 2);
    EXPECT_EQ(numberOf("A"), 1);
    measurements->runEnd();

    measurements->runBegin(false, false);
    // B was number 2 in the first run; the numbering starts over, so it is now the first asset
    // seen.
    EXPECT_EQ(numberOf("B"), 1);
}

TEST_F(ExportMeasurementsTest, AClockThatGoesBackWritesZero)
{
    measurements->runBegin(false, false);
    auto job = measurements->jobBegin("A");
    auto stage = ExportMeasurements::beginStage(job);
    // The readings are unsigned, so 10 - 1000 would wrap to a huge duration if subtracted as it
    // is. Stage, job and run must all report 0.
    clock = 10;
    ExportMeasurements::endStage(stage);
    measurements->jobEnd(job);
    measurements->runEnd();

    EXPECT_TRUE(lines[2].contains(R"("stageNs":0,"type":"jobEnd","wallNs":0)"));
    EXPECT_TRUE(lines[3].endsWith(R"("type":"runEnd","wallNs":0})"));
}

TEST_F(ExportMeasurementsTest, HandlesOutlivingTheLogDoNothing)
{
    measurements->runBegin(false, false);
    auto job = measurements->jobBegin("A");
    auto stage = ExportMeasurements::beginStage(job);
    // Drops the fixture's reference while both handles live on. The calls below are static and
    // have only the handles to go by, and the line count stays at the two written before.
    measurements.reset();

    ExportMeasurements::endStage(stage);
    ExportMeasurements::completion(job);
    EXPECT_EQ(ExportMeasurements::beginStage(job), nullptr);
    EXPECT_EQ(lines.size(), 2);
}

TEST(ExportMeasurementsLogSinkTest, WritesAnInfoLineOfItsCategory)
{
    // The recent entries are shared across tests in the process, so older ones must go before
    // exactly one can be expected.
    Logger::clearRecentEntries();
    ExportMeasurements::logSink("MEASURE {}");
    const QList<LogEntry> entries = Logger::recentEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].category, "Export.Measurement");
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_EQ(entries[0].message, "MEASURE {}");
}

TEST(UptimeTest, IsMonotonic)
{
    const quint64 first = uptimeNanoseconds();
    EXPECT_GT(first, 0u);
    // Equality is allowed because two readings close together may return the same value.
    EXPECT_GE(uptimeNanoseconds(), first);
}

} // namespace
} // namespace lv
