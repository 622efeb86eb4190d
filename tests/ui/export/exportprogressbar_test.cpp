/*
 * Tests the strip that shows a running export and then its summary. Most tests write a summary
 * into the progress state, publish it and read the strip's content, texts and buttons. A summary
 * without problems goes away five seconds after it appears, while one with failures or missing
 * files stays until dismissed. Changes to the state reach the strip through publishPresentation(),
 * so a test that alters the state must publish before it looks.
 */
#include "ui/export/exportprogressbar.h"

#include "exportviewsfixture.h"
#include "model/runs/exportprogressstate.h"
#include "model/selection/settingstab.h"
#include "platform/core/logger.h"
#include "ui/export/exportprogressfill.h"
#include "ui/export/exportsuccesscheckmark.h"

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace lv::test {
namespace {

class ExportProgressBarTest : public ExportViewsTest {
protected:
    ExportProgressState& state() { return exports().progressState(); }
    void showSummary(const ManualExportSummary& summary)
    {
        state().setManualSummary(summary);
        state().publishPresentation();
        settle();
    }
    // Four files in all, so one failure reads as "3 exported · 1 failed". Each call makes a new
    // id, which is how two summaries with equal counts are told apart.
    static ManualExportSummary summary(qint64 failed, qint64 missing, std::optional<QString> message = std::nullopt)
    {
        return {QUuid::createUuid(), 4, failed, std::move(message), missing, false};
    }
};

TEST_F(ExportProgressBarTest, TheProgressRowHoldsItsWholeLineAtAnyFontInAColumnThatWantsTheRoom)
{
    state().setTotalJobsEnqueued(188);
    state().setTotalJobsCompleted(108);
    state().setCurrentAssetFilename(u"IMG_0084.HEIC"_qs);
    state().publishPresentation();
    // From a very small to a very large font, since a height that fits 9 points could cut the text
    // at 24.
    for (const qreal points : {6.5, 9.0, 13.5, 24.0}) {
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* strip = new ExportProgressBar(environment, {}, &column);
        auto* content = new QWidget(&column);
        content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The neighbour wants all the room it can get, so the strip is pressed down to its minimum
        // height.
        content->setMinimumHeight(50);
        layout->addWidget(strip);
        layout->addWidget(content, 1);
        QFont font = strip->font();
        font.setPointSizeF(points);
        strip->setFont(font);
        // A height of 1 is less than the layout's minimum, so the layout itself decides how tall
        // the column becomes.
        column.resize(480, 1);
        column.show();
        settle();
        layout->activate();
        // Rounded up to whole pixels: a font height of 14.2 needs 15.
        const int line = int(std::ceil(QFontMetricsF(font).height()));
        ASSERT_TRUE(strip->progressRow()->isVisible()) << points;
        EXPECT_GE(strip->progressRow()->height(), line + 12) << points;
        for (QWidget* text : strip->progressRow()->findChildren<QWidget*>()) {
            // Passes over hidden widgets, the fill and containers with a layout of their own,
            // which leaves the widgets that hold the line's content.
            if (!text->isVisible() || text == strip->fill() || text->layout())
                continue;
            const QRect shown(text->mapTo(strip, QPoint(0, 0)), text->size());
            EXPECT_GE(shown.height(), line) << points << " " << text->metaObject()->className();
            // QRect::bottom() is the last pixel row inside the rectangle, hence the 1; the 6 is
            // the space kept free below. In a strip 40 high the text may reach row 33.
            EXPECT_LE(shown.bottom(), strip->height() - 1 - 6) << points << " " << text->metaObject()->className();
        }
    }
}

TEST_F(ExportProgressBarTest, MissingFilesOfferTheImportWhichWaitsForExportWorkToEnd)
{
    ExportProgressBar strip(environment);
    strip.show();
    showSummary(summary(0, 2));
    EXPECT_EQ(strip.summaryText(), u"Export complete · 2 files are missing from this backup"_qs);
    EXPECT_FALSE(strip.viewIssuesButton()->isVisible());
    EXPECT_TRUE(strip.importButton()->isVisible());
    EXPECT_TRUE(strip.importButton()->isEnabled());
    EXPECT_FALSE(strip.checkmark()->isVisible());
    // A summary with problems stays until dismissed.
    ui.advance(10);
    EXPECT_TRUE(std::holds_alternative<ExportProgressPresentation::Summary>(strip.content()));

    // An automatic run leaves the summary in place.
    writer->close();
    // With the writer closed the run stops at the gate, so the import button can be checked while
    // export work is surely under way.
    startAutomaticRun();
    waitForGate();
    EXPECT_FALSE(strip.importButton()->isEnabled());
    writer->open();
    run(automaticRun.value());
    ui.waitUntilIdle();
    ASSERT_TRUE(strip.importButton()->isEnabled());

    // The click must make a new request, so the old one is kept to compare with.
    const std::optional<QUuid> before = exports().importSheetRequest();
    Logger::clearRecentEntries();
    strip.importButton()->click();
    EXPECT_TRUE(exports().importSheetRequest());
    EXPECT_NE(exports().importSheetRequest(), before);
    EXPECT_TRUE(exports().isImporting());
    ui.waitUntilIdle();
}

TEST_F(ExportProgressBarTest, ViewIssuesChoosesTheIssuesTabThenOpensTheSettingsAndDismissHidesTheStrip)
{
    QString tabWhenOpened;
    // Reads the stored tab at the moment the settings are opened, which proves that the tab is
    // written first. The callback takes the place of the usual opening, so ui.settingsOpened stays
    // 0.
    ExportProgressBar strip(environment, {{}, [&] {
                                              tabWhenOpened
                                                  = ui.defaults->stringValue(QString::fromLatin1(kSelectedSettingsTabKey));
                                          }});
    strip.show();
    const ManualExportSummary failed = summary(1, 0, u"The drive is full."_qs);
    showSummary(failed);
    EXPECT_EQ(strip.summaryText(), u"3 exported · 1 failed"_qs);
    ASSERT_TRUE(strip.viewIssuesButton()->isVisible());
    strip.viewIssuesButton()->click();
    EXPECT_EQ(tabWhenOpened, u"exportIssues"_qs);
    EXPECT_EQ(ui.settingsOpened, 0);

    EXPECT_EQ(strip.dismissButton()->toolTip(), u"Dismiss export summary"_qs);
    strip.dismissButton()->click();
    state().publishPresentation();
    settle();
    EXPECT_TRUE(std::holds_alternative<ExportProgressPresentation::Hidden>(strip.content()));
    // The content turns to Hidden first and the widget follows later, hence the wait.
    EXPECT_TRUE(detail::spinUntil([&] { return strip.isHidden(); }, QDeadlineTimer(lv::test::defaultRunDeadline)));
    // A summary no longer shown opens nothing.
    tabWhenOpened.clear();
    // click() works on a hidden button as well, so the strip itself has to ignore it.
    strip.viewIssuesButton()->click();
    EXPECT_TRUE(tabWhenOpened.isEmpty());
}

TEST_F(ExportProgressBarTest, ANewSummaryRestartsTheWaitAndAThrowingDelayKeepsTheSummary)
{
    auto strip = std::make_unique<ExportProgressBar>(environment);
    strip->show();
    showSummary(summary(0, 0));
    ui.advance(3);
    const ManualExportSummary second = summary(0, 0);
    showSummary(second);
    // The first summary would have ended at 5 seconds. At 6 the second, shown at 3, is still
    // there, and at 8 its own five seconds are over.
    ui.advance(3);
    ASSERT_TRUE(std::holds_alternative<ExportProgressPresentation::Summary>(strip->content()));
    EXPECT_EQ(std::get<ExportProgressPresentation::Summary>(strip->content()).summary.id, second.id);
    ui.advance(2);
    state().publishPresentation();
    settle();
    EXPECT_TRUE(std::holds_alternative<ExportProgressPresentation::Hidden>(strip->content()));
    strip.reset();

    // The co_return is not reached, but it makes the lambda a coroutine, so the error arrives
    // through the awaited task. A wait that fails must not count as one that ended, and the
    // summary stays even after 10 seconds.
    ExportProgressBar failing(environment, {[]() -> Task<void> {
                                     throw Error(u"Test"_qs, 1, u"no wait"_qs);
                                     co_return;
                                 }, {}});
    failing.show();
    showSummary(summary(0, 0));
    ui.advance(10);
    EXPECT_TRUE(std::holds_alternative<ExportProgressPresentation::Summary>(failing.content()));
}

TEST_F(ExportProgressBarTest, TheCheckmarkDoesNotBounceUnderReduceMotion)
{
    ui.desktopAccessibility->set({.reduceMotion = true});
    ExportProgressBar strip(environment);
    strip.show();
    showSummary(summary(0, 0));
    ASSERT_TRUE(strip.checkmark());
    EXPECT_FALSE(strip.checkmark()->didBounce());
    EXPECT_FALSE(strip.checkmark()->isBouncing());

    ui.desktopAccessibility->set({});
    // A new summary with motion allowed again must bounce, so the setting is not fixed when the
    // strip is built.
    showSummary(summary(0, 0));
    EXPECT_TRUE(strip.checkmark()->didBounce());
}

} // namespace
} // namespace lv::test
