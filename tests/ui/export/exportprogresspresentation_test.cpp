/*
 * Tests the pure functions that turn a progress state into what the strip shows, without any
 * widget or app core. Tables of input and expected result cover the choice of content, the fill
 * and the activity text, and a last test covers what counts as a problem.
 */
#include "ui/export/exportprogresspresentation.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace ExportProgressPresentation;
using Presentation = ExportProgressState::Presentation;

// Three files and nothing wrong, so callers change just the field they are about.
ManualExportSummary summary(bool dismissed = false)
{
    return {QUuid::createUuid(), 3, 0, std::nullopt, 0, dismissed};
}

TEST(ExportProgressPresentationTest, ASummaryWinsOverProgressWhichWinsOverTheEmptyNotice)
{
    const ManualExportSummary shown = summary();
    // The two numbers are jobs enqueued and completed. A dismissed summary gives Hidden even with
    // 5 jobs enqueued, and an empty notice shows only when there is no summary and nothing is
    // enqueued.
    const struct {
        const char* name;
        Presentation presentation;
        Content content;
    } rows[] = {
        {"nothing", {}, Hidden{}},
        {"a dismissed summary during a run", {summary(true), 5, 2, {}, {}, {}, {}}, Hidden{}},
        {"a summary during a run", {shown, 5, 2, {}, {}, QStringLiteral("nothing new"), {}}, Summary{shown}},
        {"a run", {std::nullopt, 5, 2, {}, {}, QStringLiteral("nothing new"), {}}, Active{}},
        {"a run of one asset", {std::nullopt, 1, 0, {}, {}, {}, {}}, Active{}},
        {"an empty run", {std::nullopt, 0, 0, {}, {}, QStringLiteral("All 3 photos already exported"), {}},
         Empty{QStringLiteral("All 3 photos already exported")}},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(content(row.presentation) == row.content) << row.name;
}

TEST(ExportProgressPresentationTest, TheFillIsCompletedOverEnqueuedClampedToOne)
{
    // Nothing enqueued gives 0 whatever is completed, so there is no division by zero. 9 of 4
    // would be 2.25 and is held at 1.
    const struct {
        qint64 enqueued;
        qint64 completed;
        double fraction;
    } rows[] = {{0, 0, 0}, {0, 3, 0}, {1, 0, 0}, {1, 1, 1}, {4, 1, 0.25}, {4, 4, 1}, {4, 9, 1}};
    for (const auto& row : rows) {
        Presentation presentation;
        presentation.totalJobsEnqueued = row.enqueued;
        presentation.totalJobsCompleted = row.completed;
        EXPECT_DOUBLE_EQ(fraction(presentation), row.fraction) << row.enqueued << "/" << row.completed;
    }
}

// An empty name counts as no name. Rendering then falls back to "video", downloading leaves the
// name out, and with no activity either the text is empty.
TEST(ExportProgressPresentationTest, TheActivityTextNamesTheFileWhenThereIsOne)
{
    const struct {
        std::optional<RenderActivity> activity;
        std::optional<QString> name;
        const char* text;
    } rows[] = {
        {RenderActivity::rendering, QStringLiteral("IMG_1.MOV"), "Rendering edited IMG_1.MOV"},
        {RenderActivity::rendering, std::nullopt, "Rendering edited video"},
        {RenderActivity::downloading, QStringLiteral("IMG_2.HEIC"), "Downloading IMG_2.HEIC from the cloud"},
        {RenderActivity::downloading, QString(), "Downloading from the cloud"},
        {std::nullopt, QStringLiteral("IMG_3.JPG"), "Currently exporting IMG_3.JPG"},
        {std::nullopt, QString(), ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(activityText(row.activity, row.name), QString::fromUtf8(row.text)) << row.text;
}

TEST(ExportProgressPresentationTest, FailuresAMessageOrMissingFilesAreProblems)
{
    ManualExportSummary clean = summary();
    EXPECT_FALSE(hasProblems(clean));
    // Each copy differs from the clean summary in one field, so each reason must be enough alone.
    ManualExportSummary failed = clean;
    failed.failedCount = 1;
    ManualExportSummary message = clean;
    message.failureMessage = QStringLiteral("The drive is full.");
    ManualExportSummary missing = clean;
    missing.missingFileCount = 2;
    for (const ManualExportSummary& withProblem : {failed, message, missing})
        EXPECT_TRUE(hasProblems(withProblem));
}

} // namespace
} // namespace lv
