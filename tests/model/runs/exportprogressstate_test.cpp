/*
 * Drives the export progress state with a manual clock and counts its publications. Setters change
 * the source values, while observers read a presentation that is refreshed either at once or when
 * a 0.2 s window ends, so bursts of changes are merged. Batches hold publications back until the
 * outermost one closes. The fixture owns clock and state, and time passes only through its advance
 * helper, which makes the timings exact.
 */
#include "model/runs/exportprogressstate.h"

#include "platform/async/manualclock.h"
#include "support/asynctest.h"

#include <QSignalSpy>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Action = std::function<void(ExportProgressState&)>;

// One scripted moment: an action, then time moving on, then the number of
// publications seen since the scenario began.
struct Step {
    Action action;
    // Seconds to move the manual clock after the action; zero still lets pending work run.
    double advance;
    int publications;
};

// The two counters are set and published before counting starts, so the steps see only their own
// publications.
struct Scenario {
    const char* name;
    qint64 enqueued;
    qint64 completed;
    std::vector<Step> steps;
};

// These helpers wrap a setter call as a value for the scenario tables. The lambda keeps the bare
// pointer, which is fine for string literals because they live as long as the program.
Action filename(const char* name)
{
    return [name](ExportProgressState& s) { s.setCurrentAssetFilename(QString::fromLatin1(name)); };
}

Action enqueued(qint64 count)
{
    return [count](ExportProgressState& s) { s.setTotalJobsEnqueued(count); };
}

Action completed(qint64 count)
{
    return [count](ExportProgressState& s) { s.setTotalJobsCompleted(count); };
}

Action emptyRunMessage(const char* text)
{
    return [text](ExportProgressState& s) { s.setEmptyRunMessage(QString::fromLatin1(text)); };
}

const Action begin = [](ExportProgressState& s) { s.beginSourceUpdate(); };
const Action end = [](ExportProgressState& s) { s.endSourceUpdate(); };
const Action nothing = [](ExportProgressState&) {};

class ExportProgressStateTest : public ::testing::Test {
protected:
    void advance(double seconds)
    {
        // A delay started by the last action must be waiting on the clock before time moves, or it
        // would be measured from the later time. The second settle lets the work that was woken
        // finish before the caller looks at the results.
        test::settle();
        clock->advance(seconds);
        test::settle();
    }

    // Starts a run with the given counters, published, and no delayed publication pending.
    void startRun(qint64 enqueuedCount, qint64 completedCount)
    {
        // The batch keeps the setters from publishing one by one, which they would do at differing
        // moments depending on the counters.
        state.beginSourceUpdate();
        state.setTotalJobsEnqueued(enqueuedCount);
        state.setTotalJobsCompleted(completedCount);
        state.endSourceUpdate();
        state.publishPresentation();
        // One second outlasts the 0.2 s window, so a delay opened by the batch is over before the
        // caller attaches a spy.
        advance(1);
    }

    void TearDown() override
    {
        // Destroying the state cancels its pending publication; let that task end.
        stateHolder.reset();
        test::settle();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(1000));
    // Declared after the clock because its initializer uses it. The optional allows teardown to
    // destroy the state early, after which the reference below must not be used.
    std::optional<ExportProgressState> stateHolder{std::in_place, clock};
    ExportProgressState& state = *stateHolder;
};

TEST_F(ExportProgressStateTest, PublicationTiming)
{
    // Expected counts are cumulative and sit just either side of the window's end. In the first
    // scenario the changes come at 0, 0.05 and 0.10 s; nothing is published by 0.19 s and one
    // publication is there by 0.21 s. In the scenario with a newer immediate publication, the
    // first delay would end at 0.2 s but adds nothing, and the second file name, set at 0.1 s, is
    // published by 0.31 s.
    const Scenario scenarios[] = {
        {"a burst publishes once, 0.2 s after its first change", 10, 3,
         {{filename("a"), 0.05, 0},
          {filename("b"), 0.05, 0},
          {filename("c"), 0.09, 0},
          {nothing, 0.02, 1},
          {nothing, 1, 1}}},
        {"the last completion publishes at once and the window closes", 10, 3,
         {{filename("a"), 0.1, 0}, {completed(10), 0, 1}, {nothing, 0.5, 1}}},
        {"a completion short of the total waits for the window", 10, 3, {{completed(4), 0.19, 0}, {nothing, 0.02, 1}}},
        {"the first enqueueing publishes at once", 0, 0, {{enqueued(5), 0, 1}}},
        {"growing the queue waits for the window", 5, 0, {{enqueued(6), 0.1, 0}, {nothing, 0.11, 1}}},
        {"emptying the queue publishes at once", 5, 2, {{enqueued(0), 0, 1}}},
        {"with nothing enqueued every change publishes at once", 0, 0, {{filename("a"), 0, 1}, {filename("b"), 0, 2}}},
        {"a message in a batch waits for the batch, then publishes at once", 10, 3,
         {{begin, 0, 0}, {emptyRunMessage("Nothing new"), 0.5, 0}, {end, 0, 1}}},
        {"a file name in a batch leads to a coalesced publication", 10, 3,
         {{begin, 0, 0}, {filename("a"), 0.5, 0}, {end, 0.19, 0}, {nothing, 0.02, 1}}},
        {"a file name in a batch with every job done publishes at the end", 4, 4,
         {{begin, 0, 0}, {filename("a"), 0.5, 0}, {end, 0, 1}}},
        {"nested batches publish when the outermost ends", 10, 3,
         {{begin, 0, 0}, {begin, 0, 0}, {emptyRunMessage("x"), 0, 0}, {end, 0.5, 0}, {end, 0, 1}}},
        {"an empty batch publishes nothing", 10, 3, {{begin, 0, 0}, {end, 1, 0}}},
        {"a delayed publication after a newer immediate one does nothing", 10, 3,
         {{filename("a"), 0.1, 0}, {emptyRunMessage("x"), 0, 1}, {filename("b"), 0.1, 1}, {nothing, 0.11, 2}}},
        {"an equal value publishes nothing", 10, 3, {{completed(3), 1, 0}, {enqueued(10), 1, 0}}},
        {"a publication asked for inside a batch waits for its end", 10, 3,
         {{begin, 0, 0},
          {filename("a"), 0, 0},
          {[](ExportProgressState& s) { s.publishPresentation(); }, 0, 0},
          {end, 0, 1}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        startRun(scenario.enqueued, scenario.completed);
        // Attached after the run has started, so the publications of the setup aren't counted.
        QSignalSpy publications(&state, &ExportProgressState::presentationChanged);
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            step.action(state);
            advance(step.advance);
            EXPECT_EQ(publications.count(), step.publications) << "after step " << i;
        }
        // Lets a window that is still open run out, so that no sleeper is left to publish during
        // the next scenario.
        advance(1);
        EXPECT_EQ(clock->pendingSleepers(), 0);
        // The scenarios share one state, and setting an equal value publishes nothing. Without
        // this reset, a later scenario setting the file name "a" again might see no change.
        state.setEmptyRunMessage(std::nullopt);
        state.setCurrentAssetFilename(std::nullopt);
    }
}

TEST_F(ExportProgressStateTest, BurstCarriesTheLatestValues)
{
    startRun(10, 3);
    state.setCurrentAssetFilename(QStringLiteral("IMG_1.HEIC"));
    state.setRenderActivity(RenderActivity::downloading);
    state.setCurrentAssetFilename(QStringLiteral("IMG_2.HEIC"));
    // With jobs enqueued, the changes wait for the window, so readers still get the old
    // presentation.
    EXPECT_FALSE(state.presentation().currentAssetFilename.has_value());
    advance(0.2);
    EXPECT_EQ(state.presentation().currentAssetFilename, QStringLiteral("IMG_2.HEIC"));
    EXPECT_EQ(state.presentation().renderActivity, RenderActivity::downloading);
    EXPECT_EQ(state.presentation().totalJobsCompleted, 3);
}

TEST_F(ExportProgressStateTest, ObserverChangesDuringPublicationArePublishedToo)
{
    // The handler changes the state while the signal is being delivered. The flag limits that to
    // the first time, so exactly two publications are expected.
    bool warned = false;
    QObject::connect(&state, &ExportProgressState::presentationChanged, &state, [&] {
        if (!warned) {
            warned = true;
            state.setCurrentAssetFilename(QStringLiteral("late.jpg"));
        }
    });
    QSignalSpy publications(&state, &ExportProgressState::presentationChanged);
    state.setEmptyRunMessage(QStringLiteral("Nothing new"));
    EXPECT_EQ(publications.count(), 2);
    EXPECT_EQ(state.presentation().currentAssetFilename, QStringLiteral("late.jpg"));
    EXPECT_EQ(state.presentation().emptyRunMessage, QStringLiteral("Nothing new"));
}

TEST_F(ExportProgressStateTest, SourcesNotifyOnlyOnChange)
{
    QSignalSpy filenames(&state, &ExportProgressState::currentAssetFilenameChanged);
    QSignalSpy placements(&state, &ExportProgressState::currentJobPlacementChanged);
    QSignalSpy publications(&state, &ExportProgressState::presentationChanged);
    state.setCurrentAssetFilename(QStringLiteral("a"));
    state.setCurrentAssetFilename(QStringLiteral("a"));
    ExportPlacement placement{ExportPlacement::Kind::album, QStringLiteral("album:A"), QStringLiteral("A"), {}, {}, {}};
    state.setCurrentJobPlacement(placement);
    state.setCurrentJobPlacement(placement);
    EXPECT_EQ(filenames.count(), 1);
    EXPECT_EQ(placements.count(), 1);
    // The file name accounts for this one. The placement sends its own change signal but causes no
    // publication.
    EXPECT_EQ(publications.count(), 1);
}

TEST_F(ExportProgressStateTest, DismissesOnlyTheCurrentSummary)
{
    const QUuid current = QUuid::createUuid();
    state.setManualSummary(ManualExportSummary{current, 3, 0, std::nullopt, 0, false});
    EXPECT_TRUE(state.isSummaryVisible(current));
    EXPECT_TRUE(state.presentation().manualSummary.has_value());

    // A fresh id stands for some other summary, so dismissing it must leave the current one
    // visible.
    state.dismissSummary(QUuid::createUuid());
    EXPECT_TRUE(state.isSummaryVisible(current));

    QSignalSpy publications(&state, &ExportProgressState::presentationChanged);
    state.dismissSummary(current);
    EXPECT_FALSE(state.isSummaryVisible(current));
    EXPECT_EQ(publications.count(), 1);
    // Dismissal marks the summary and keeps it in the presentation, so a second dismissal finds
    // nothing to change.
    EXPECT_TRUE(state.presentation().manualSummary->isDismissed);
    state.dismissSummary(current);
    EXPECT_EQ(publications.count(), 1);
}

TEST_F(ExportProgressStateTest, DelayedPublicationSkipsADestroyedState)
{
    auto owned = std::make_unique<ExportProgressState>(clock);
    // A non-empty queue is needed here: with nothing enqueued the file name would be published at
    // once and no delay would be pending at destruction.
    owned->setTotalJobsEnqueued(10);
    owned->setCurrentAssetFilename(QStringLiteral("a"));
    owned.reset();
    advance(1);
    EXPECT_EQ(clock->pendingSleepers(), 0);
}

} // namespace
} // namespace lv
