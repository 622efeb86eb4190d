/*
 * Checks how the reducer chooses retry entries and runs the single timer for them. One table goes
 * through which stored entries count as outstanding. The other tests send retry states and timer
 * events through reduce and compare effects and state, where an entry that has fired is remembered
 * as consumed and no longer holds the timer. The last test covers the check whether an entry is
 * still the stored one.
 */
#include "reducerstates.h"

#include <functional>

namespace lv::test {
namespace {

using Category = AutoSyncFailureCategory;
using Position = AutoSyncReducer::RetryPosition;

const QString kTimeline = QStringLiteral("timeline");
const QString kOriginal = QStringLiteral("original");
const QString kAsset = QStringLiteral("asset-1");

// Writes the entry straight into the state without an event, so no timer is armed. All scopes are
// selected, so that an entry is left out for the reason its case names and not for its scope.
State stateWithEntry(const QString& key, const QString& variant, const RetryEntry& entry)
{
    State state = readyState();
    state.scopeSelection = allScopes();
    state.retryStateByDestination[kDestinationA] = retryStateWith(key, kAsset, variant, entry);
    return state;
}

// The key and variant are raw strings, so a case can store text that maps to no scope or variant.
// setUp runs after the entry is in place, and an empty outstanding means that the list must be
// empty.
struct OutstandingCase {
    const char* name;
    QString key;
    QString variant;
    RetryEntry entry;
    std::function<void(State&)> setUp;
    std::optional<Position> outstanding;
};

TEST(AutoSyncReducerRetries, OutstandingEntries)
{
    const RetryEntry due = transientEntry(after(30));
    RetryEntry undated = due;
    undated.nextEligibleAt.reset();
    // Differs from the due entry only in its attempt count, 2 against 1. That is enough to make it
    // another entry than the consumed one.
    RetryEntry renewed = due;
    renewed.attemptCount = 2;
    const auto keep = [](State&) {};
    const Position timelineOriginal{AutoSyncRetryScopeKey::timeline(), kAsset, ExportVariant::original};
    // The lambdas that capture by reference use due and timelineOriginal, which live until the end
    // of the test and thus outlast the table.
    const OutstandingCase cases[] = {
        {"transient timeline entry", kTimeline, kOriginal, due, keep, timelineOriginal},
        {"cloud transient", kTimeline, kOriginal, transientEntry(after(30), Category::iCloudTransient), keep,
         timelineOriginal},
        {"unknown", kTimeline, kOriginal, transientEntry(after(30), Category::unknown), keep, timelineOriginal},
        {"no space is not retried on a timer", kTimeline, kOriginal,
         transientEntry(after(30), Category::destinationNoSpace), keep, std::nullopt},
        {"missing resource", kTimeline, kOriginal, transientEntry(after(30), Category::resourceMissing), keep,
         std::nullopt},
        {"no next date", kTimeline, kOriginal, undated, keep, std::nullopt},
        {"unknown variant", kTimeline, QStringLiteral("thumbnail"), due, keep, std::nullopt},
        {"album with id", QStringLiteral("album:p1"), QStringLiteral("edited"), due, keep,
         Position{AutoSyncRetryScopeKey::album(QStringLiteral("p1")), kAsset, ExportVariant::edited}},
        {"album without id", QStringLiteral("album:"), kOriginal, due, keep, std::nullopt},
        {"shared album with id", QStringLiteral("shared-album:s"), QStringLiteral("editedPairedVideo"), due, keep,
         Position{AutoSyncRetryScopeKey::sharedAlbum(QStringLiteral("s")), kAsset, ExportVariant::editedPairedVideo}},
        {"shared album without id", QStringLiteral("shared-album:"), kOriginal, due, keep, std::nullopt},
        {"foreign key", QStringLiteral("folder:x"), kOriginal, due, keep, std::nullopt},
        {"favorites", QStringLiteral("favorites"), kOriginal, due, keep,
         Position{AutoSyncRetryScopeKey::favorites(), kAsset, ExportVariant::original}},
        {"unselected scope", kTimeline, kOriginal, due, [](State& s) { s.scopeSelection.timeline = false; },
         std::nullopt},
        {"disabled", kTimeline, kOriginal, due, [](State& s) { s.enabled = false; }, std::nullopt},
        {"another destination's entries", kTimeline, kOriginal, due,
         [](State& s) { s.destination = availableDestination(kDestinationB); }, std::nullopt},
        {"consumed entry", kTimeline, kOriginal, due,
         [&](State& s) { s.consumedRetryEntries.insert(timelineOriginal, due); }, std::nullopt},
        {"renewed after consumption", kTimeline, kOriginal, renewed,
         [&](State& s) { s.consumedRetryEntries.insert(timelineOriginal, due); }, timelineOriginal},
    };
    for (const OutstandingCase& c : cases) {
        SCOPED_TRACE(c.name);
        State state = stateWithEntry(c.key, c.variant, c.entry);
        c.setUp(state);
        const auto outstanding = AutoSyncReducer::outstandingRetryEntries(state);
        if (!c.outstanding) {
            EXPECT_TRUE(outstanding.isEmpty());
            continue;
        }
        // Must be an assertion, as first() below needs a list that is not empty.
        ASSERT_EQ(outstanding.size(), 1);
        EXPECT_EQ(outstanding.first().first, *c.outstanding);
        EXPECT_EQ(outstanding.first().second, c.entry);
    }
}

TEST(AutoSyncReducerRetries, TimerFollowsTheEarliestOutstandingEntry)
{
    State state = readyState();
    const AutoSyncRetryState retryState
        = retryStateWith(kTimeline, kAsset, kOriginal, transientEntry(after(30)));
    const auto armed = reduce(state, AutoSyncEvent::RetryStateChanged{kDestinationA, retryState});
    // The timer is set to the date of the entry itself, 30 seconds after kNow, and the same date
    // is kept in the state for later comparison.
    EXPECT_EQ(armed.effects, Effects{AutoSyncEffect::ScheduleRetryTimer{after(30)}});
    EXPECT_EQ(armed.state.retryTimerFireAt, after(30));

    // An event that leaves the earliest date at 30 seconds must not ask for the timer again, since
    // the one already running still serves.
    const auto again = reduce(armed.state, AutoSyncEvent::ImportStateChanged{false});
    EXPECT_TRUE(again.effects.isEmpty());

    // An empty retry state for the same destination leaves nothing to wait for, so the timer is
    // cancelled and its date cleared.
    const auto gone = reduce(armed.state, AutoSyncEvent::RetryStateChanged{kDestinationA, {}});
    EXPECT_EQ(gone.effects, Effects{AutoSyncEffect::CancelRetryTimer{}});
    EXPECT_FALSE(gone.state.retryTimerFireAt);

    // The date is passed on as it is and not raised to the current time, so whoever runs the timer
    // must cope with a date 60 seconds in the past.
    const auto past = reduce(state, AutoSyncEvent::RetryStateChanged{
                                        kDestinationA, retryStateWith(kTimeline, kAsset, kOriginal, transientEntry(after(-60)))});
    EXPECT_EQ(past.effects, Effects{AutoSyncEffect::ScheduleRetryTimer{after(-60)}}) << "a past date is asked for too";
}

TEST(AutoSyncReducerRetries, FireConsumesDueEntriesAndAsksForTheNext)
{
    State state = readyState();
    AutoSyncRetryState retryState = retryStateWith(kTimeline, kAsset, kOriginal, transientEntry(after(30)));
    // A second asset due at 600 seconds, to be left over when the first one is consumed at 30.
    retryState.set({kTimeline, QStringLiteral("later"), kOriginal}, transientEntry(after(600)));
    state = reduce(state, AutoSyncEvent::RetryStateChanged{kDestinationA, retryState}).state;

    // An entry counts as due when its date equals the current time: at 30 seconds the first is
    // consumed and the one at 600 is not.
    const auto fired = reduce(state, AutoSyncEvent::RetryTimerFired{}, after(30));
    const Position due{AutoSyncRetryScopeKey::timeline(), kAsset, ExportVariant::original};
    EXPECT_EQ(fired.state.consumedRetryEntries, (QHash<Position, RetryEntry>{{due, transientEntry(after(30))}}));
    EXPECT_EQ(fired.state.current, AutoSyncState::scheduled(AutoSyncReason::retryBackoff, after(30)));
    // The order matters in this comparison: first the debounce that leads to the run, at once and
    // without further delay, then the timer for the next entry.
    EXPECT_EQ(fired.effects, (Effects{scheduleDebounce(AutoSyncReason::retryBackoff, after(30)),
                                      AutoSyncEffect::ScheduleRetryTimer{after(600)}}));
    EXPECT_EQ(fired.state.retryTimerFireAt, after(600));

    // A retry state that renews the consumed entry makes it outstanding again.
    AutoSyncRetryState renewed = retryState;
    // Same position, new date. The consumed copy no longer equals the stored entry, so it is
    // dropped and the timer moves from 600 forward to 200 seconds.
    renewed.set({kTimeline, kAsset, kOriginal}, transientEntry(after(200)));
    const auto fresh = reduce(fired.state, AutoSyncEvent::RetryStateChanged{kDestinationA, renewed}, after(31));
    EXPECT_TRUE(fresh.state.consumedRetryEntries.isEmpty());
    EXPECT_EQ(fresh.state.retryTimerFireAt, after(200));
    // Sending the same retry state again must not revive the entry, or it would be retried once
    // more without a new failure.
    const auto unchanged = reduce(fired.state, AutoSyncEvent::RetryStateChanged{kDestinationA, retryState}, after(31));
    EXPECT_EQ(unchanged.state.consumedRetryEntries.size(), 1);
}

TEST(AutoSyncReducerRetries, EarlyFireAsksForTheTimerAgain)
{
    // The timers sleep on the monotonic clock while `now` is wall time: a wall clock
    // stepped back makes the timer fire before the entry's date.
    State state = readyState();
    state = reduce(state, AutoSyncEvent::RetryStateChanged{
                              kDestinationA, retryStateWith(kTimeline, kAsset, kOriginal, transientEntry(after(30)))})
                .state;

    const auto early = reduce(state, AutoSyncEvent::RetryTimerFired{}, after(25));
    // At 25 seconds the entry is not due until 30. The timer that fired is gone, so it has to be
    // requested again although the state already holds that date.
    EXPECT_EQ(early.effects, Effects{AutoSyncEffect::ScheduleRetryTimer{after(30)}});
    EXPECT_EQ(early.state, state) << "nothing but the timer request";

    // Now the date is reached, the entry is consumed and no other is left. The date in the state
    // is cleared without a cancel effect, because there is no running timer to cancel.
    const auto onTime = reduce(early.state, AutoSyncEvent::RetryTimerFired{}, after(30));
    EXPECT_EQ(onTime.state.consumedRetryEntries.size(), 1);
    EXPECT_EQ(onTime.state.current, AutoSyncState::scheduled(AutoSyncReason::retryBackoff, after(30)));
    EXPECT_EQ(onTime.effects, Effects{scheduleDebounce(AutoSyncReason::retryBackoff, after(30))})
        << "the fired timer needs no cancel";
    EXPECT_FALSE(onTime.state.retryTimerFireAt);

    // A fire with no entry outstanding does nothing, which covers a timer event that arrives late.
    const auto spurious = reduce(readyState(), AutoSyncEvent::RetryTimerFired{});
    EXPECT_TRUE(spurious.effects.isEmpty());
    EXPECT_EQ(spurious.state, readyState());
}

// An entry is current only if the retry state holds an equal entry at exactly that position. The
// steps below change one part at a time: the entry, the scope, the variant and finally the whole
// retry state.
TEST(AutoSyncReducerRetries, RetryEntryCurrency)
{
    const RetryEntry entry = transientEntry(after(30));
    const AutoSyncRetryState retryState = retryStateWith(QStringLiteral("shared-album:s"), kAsset,
                                                         QStringLiteral("originalPairedVideo"), entry);
    const Position position{AutoSyncRetryScopeKey::sharedAlbum(QStringLiteral("s")), kAsset,
                            ExportVariant::originalPairedVideo};
    EXPECT_TRUE(AutoSyncReducer::isRetryEntryCurrent(position, entry, retryState));
    RetryEntry later = entry;
    // A newer failure date alone makes it a different entry, even with the same category and
    // attempt count.
    later.lastFailedAt = after(1);
    EXPECT_FALSE(AutoSyncReducer::isRetryEntryCurrent(position, later, retryState));
    Position album = position;
    // The same id "s" under another kind of scope. An album and a shared album with equal ids must
    // not be taken for each other.
    album.scope = AutoSyncRetryScopeKey::album(QStringLiteral("s"));
    EXPECT_FALSE(AutoSyncReducer::isRetryEntryCurrent(album, entry, retryState));
    Position variant = position;
    variant.variant = ExportVariant::original;
    EXPECT_FALSE(AutoSyncReducer::isRetryEntryCurrent(variant, entry, retryState));
    EXPECT_FALSE(AutoSyncReducer::isRetryEntryCurrent(position, entry, {}));
}

} // namespace
} // namespace lv::test
