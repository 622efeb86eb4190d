/*
 * Drives the reducer with long random event sequences and checks after each event that the timers
 * it asked for are the ones its state describes. EventSource draws an event that fits the state
 * and the model, the reducer turns it into a new state and effects, and ManagerModel carries out
 * the effects on timers and run requests. A timer or request leaves the model before its event
 * reaches the reducer, so a reducer that still wants the timer has to ask for it again.
 */
#include "reducerstates.h"

#include <random>

namespace lv::test {
namespace {

// The timers and the run a manager would hold after carrying out the effects.
struct ManagerModel {
    QHash<AutoSyncReason, Date> debounces;
    std::optional<Date> retryTimer;
    std::optional<StartRunSpec> requestedRun;
    std::optional<ExportRunContext> run;

    // Effects are carried out in list order, so the last one for a reason wins: a cancel followed
    // by a schedule keeps the new date, the reverse keeps nothing. Effects that match no branch,
    // such as the persisting ones, leave the model alone. The run itself is not set here;
    // EventSource fills it in when it turns a request into a started run.
    void apply(const Effects& effects)
    {
        for (const AutoSyncEffect& effect : effects) {
            if (const auto* schedule = std::get_if<AutoSyncEffect::ScheduleDebounce>(&effect.value))
                debounces.insert(schedule->reason, schedule->fireAt);
            else if (const auto* cancel = std::get_if<AutoSyncEffect::CancelDebounce>(&effect.value))
                debounces.remove(cancel->reason);
            else if (const auto* retry = std::get_if<AutoSyncEffect::ScheduleRetryTimer>(&effect.value))
                retryTimer = retry->fireAt;
            else if (std::holds_alternative<AutoSyncEffect::CancelRetryTimer>(effect.value))
                retryTimer.reset();
            else if (const auto* start = std::get_if<AutoSyncEffect::StartRun>(&effect.value))
                requestedRun = start->spec;
        }
    }
};

// The choices all come from one seeded generator, so the same seed gives the same sequence again
// with the same build. Only the run ids are drawn elsewhere.
class EventSource {
public:
    explicit EventSource(unsigned seed)
        : m_random(seed)
    {
    }

    // The next event; timer events only for timers the model holds.
    std::optional<AutoSyncEvent> next(ManagerModel& model, const State& state, Date now)
    {
        // Sixteen equally likely slots. The debounce has 10 and 11, and the retry timer gets 14
        // and 15 through the default branch, so either is drawn twice as often as any other slot.
        // A slot whose precondition does not hold gives no event.
        switch (pick(16)) {
        case 0:
            return AutoSyncEvent::EnabledChanged{chance(4)};
        case 1:
            return AutoSyncEvent::DestinationChanged{destination()};
        case 2:
            return AutoSyncEvent::ScopeSelectionChanged{{chance(2), chance(3), chance(3), chance(4)}};
        case 3:
            return chance(2) ? AutoSyncEvent{AutoSyncEvent::VersionSelectionChanged{
                                   chance(2) ? ExportVersionSelection::edited : ExportVersionSelection::editedWithOriginals}}
                             : AutoSyncEvent{AutoSyncEvent::ConvertHEICToJPEGChanged{chance(2)}};
        case 4:
            return AutoSyncEvent::PhotosChanged{change(now)};
        case 5:
            return chance(4) ? AutoSyncEvent{AutoSyncEvent::PhotosChangeFetchFailed{
                                   PhotoLibraryPersistentChangeFetchError(PhotoLibraryPersistentChangeFetchError::Case::detailsUnavailable)}}
                             : AutoSyncEvent{AutoSyncEvent::RunNowRequested{}};
        case 6:
            return runStart(model, state, now);
        case 7:
            return runState(model);
        case 8:
            return runCompletion(model, state, now);
        case 9:
            return chance(2) ? AutoSyncEvent{AutoSyncEvent::PhotosAuthorizationChanged{!chance(4)}}
                             : AutoSyncEvent{AutoSyncEvent::ImportStateChanged{chance(4)}};
        case 10:
        case 11:
            return debounceFire(model);
        case 12:
            // The id is drawn independently of the destination in the state, so the reducer also
            // receives retry and dirty states for a destination that is not the current one.
            return AutoSyncEvent::RetryStateChanged{destinationId(), retryState(now)};
        case 13:
            return AutoSyncEvent::DestinationDirtyStateLoaded{destinationId(), chance(2) ? dirtyTimeline() : AutoSyncDirtyState{}};
        default:
            if (!model.retryTimer)
                return std::nullopt;
            // The timer is spent before the reducer sees the event. The draw ignores the timer's
            // date, so it can fire before that date and the reducer must then schedule it anew.
            model.retryTimer.reset();
            return AutoSyncEvent::RetryTimerFired{};
        }
    }

    // Time moves on, now and then backwards as a stepped wall clock does.
    Date advance(Date now) { return now.addingSeconds(chance(20) ? -double(pick(10)) : double(pick(90))); }

private:
    // The distribution includes both ends, hence the minus one: pick(4) gives 0 to 3. The bound
    // must be at least 1.
    int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(m_random); }
    bool chance(int oneIn) { return pick(oneIn) == 0; }

    QString destinationId() { return chance(5) ? kDestinationB : kDestinationA; }

    DestinationSnapshot destination()
    {
        if (chance(8))
            return DestinationSnapshot::empty();
        DestinationSnapshot snapshot = availableDestination(destinationId());
        snapshot.isAvailable = !chance(4);
        const DestinationSafetyState safeties[] = {DestinationSafetyState::safe, DestinationSafetyState::checking,
                                                   DestinationSafetyState::unsafeNeedsConfirmation};
        // One draw in three picks from the list, which holds the safe value too, so a destination
        // built here is not safe in 1/3 * 2/3 = 2 of 9 cases.
        snapshot.safety = chance(3) ? safeties[pick(3)] : DestinationSafetyState::safe;
        return snapshot;
    }

    PhotoLibraryPersistentChangeEvent change(Date now)
    {
        PhotoLibraryPersistentChangeEvent change;
        // Zero to three insertions out of 40 possible ids. With no deletion and no collection
        // change drawn either, the event carries no change at all.
        for (int i = pick(4); i > 0; --i)
            change.insertedLocalIdentifiers.insert(QStringLiteral("asset-%1").arg(pick(40)));
        if (chance(3))
            change.deletedLocalIdentifiers.insert(QStringLiteral("asset-%1").arg(pick(40)));
        change.collectionChangesPresent = chance(4);
        change.observedAt = now;
        return change;
    }

    AutoSyncRetryState retryState(Date now)
    {
        // The last key is an album without an id, which cannot be turned into a retry position and
        // so must never arm the timer.
        const QString keys[] = {QStringLiteral("timeline"), QStringLiteral("favorites"), QStringLiteral("album:p"),
                                QStringLiteral("album:")};
        const AutoSyncFailureCategory categories[] = {AutoSyncFailureCategory::photoKitTransient,
                                                      AutoSyncFailureCategory::unknown,
                                                      AutoSyncFailureCategory::resourceMissing};
        AutoSyncRetryState retryState;
        for (int i = pick(4); i > 0; --i) {
            // The date falls between 60 seconds before now and 239 seconds after it, so entries
            // already due are mixed with entries that still need a timer. One of the three
            // categories, resourceMissing, is not retried on a timer.
            RetryEntry entry = transientEntry(now.addingSeconds(pick(300) - 60), categories[pick(3)]);
            entry.attemptCount = pick(3);
            retryState.set(
                {keys[pick(4)], QStringLiteral("asset-%1").arg(pick(5)), toRawValue(allExportVariants()[pick(4)])},
                entry);
        }
        return retryState;
    }

    std::optional<AutoSyncEvent> runStart(ManagerModel& model, const State& state, Date now)
    {
        // A run can start only after the reducer has asked for one, and the event needs a
        // destination id to name.
        if (!model.requestedRun || !state.destination.stableId)
            return std::nullopt;
        ExportRunContext context;
        context.runId = QUuid::createUuid();
        context.source = model.requestedRun->source;
        context.visibility = model.requestedRun->visibility;
        context.reason = model.requestedRun->reason;
        // Half of the runs report a full timeline scope in place of the requested one, so the
        // reducer cannot count on a started run having the scope it asked for.
        context.scope = chance(2) ? model.requestedRun->scope : ExportRunScope::timelineFullLibrary();
        context.selection = model.requestedRun->selection;
        context.startedAt = now;
        // The request is used up here, so one StartRun effect leads to one started run at most.
        model.requestedRun.reset();
        model.run = context;
        return AutoSyncEvent::ExportRunStarted{context, *state.destination.stableId};
    }

    AutoSyncEvent runState(const ManagerModel& model)
    {
        // The held run is reported only in half of the draws. Otherwise the state shows no
        // automatic run, even while the model still holds one.
        if (model.run && chance(2))
            return AutoSyncEvent::ExportRunStateChanged{autoRunState(*model.run)};
        return AutoSyncEvent::ExportRunStateChanged{chance(3) ? ExportRunState{std::nullopt, true, false}
                                                              : ExportRunState::idle()};
    }

    std::optional<AutoSyncEvent> runCompletion(ManagerModel& model, const State& state, Date now)
    {
        if (!model.run || !state.destination.stableId)
            return std::nullopt;
        const ExportRunResult results[] = {ExportRunResult::completed, ExportRunResult::failed,
                                           ExportRunResult::interrupted};
        // Result, stopping category and failures are drawn independently, so a completed run may
        // still carry a failure or a stopping category.
        ExportRunSummary summary = summaryOf(*model.run, results[pick(3)]);
        summary.endedAt = now;
        if (chance(3))
            summary.stoppedBy = AutoSyncFailureCategory::destinationUnavailable;
        if (chance(2)) {
            ExportRunFailureDetail failure;
            failure.assetId = QStringLiteral("asset-1");
            failure.failedAt = now;
            summary.failures.append(failure);
        }
        model.run.reset();
        // The id is that of the destination at completion. It may have changed since the run
        // started, so the summary can arrive under another destination.
        return AutoSyncEvent::AutoSyncRunCompleted{summary, *state.destination.stableId};
    }

    std::optional<AutoSyncEvent> debounceFire(ManagerModel& model)
    {
        if (model.debounces.isEmpty())
            return std::nullopt;
        // The hash has no fixed order, but expectTimersMatch has already shown that it holds one
        // debounce at most, so the first key is the only one.
        const AutoSyncReason reason = model.debounces.constBegin().key();
        model.debounces.remove(reason);
        return AutoSyncEvent::DebounceFired{reason};
    }

    std::mt19937 m_random;
};

// A scheduled state must have exactly one debounce, with its own reason and date, and any other
// kind must have none. The retry timer must equal the date in the state, and both may be empty.
void expectTimersMatch(const State& state, const ManagerModel& model)
{
    if (state.current.kind == AutoSyncState::Kind::scheduled)
        EXPECT_EQ(model.debounces, (QHash<AutoSyncReason, Date>{{state.current.reason, state.current.fireAt}}));
    else
        EXPECT_TRUE(model.debounces.isEmpty());
    EXPECT_EQ(model.retryTimer, state.retryTimerFireAt);
}

TEST(AutoSyncReducerInvariants, TimersFollowTheStateOverRandomSequences)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        EventSource source(seed);
        ManagerModel model;
        State state = State::initial();
        Date now = kNow;
        int events = 0;
        // Only real events count towards the 3000. A draw that gives none still moves the clock.
        while (events < 3000) {
            now = source.advance(now);
            const auto event = source.next(model, state, now);
            if (!event)
                continue;
            ++events;
            // Declared outside the macro, because the assignment happens inside the block that
            // ASSERT_NO_THROW opens and the result is needed afterwards.
            AutoSyncReducer::Step step;
            ASSERT_NO_THROW(step = AutoSyncReducer::reduce(state, *event, now));
            model.apply(step.effects);
            state = step.state;
            expectTimersMatch(state, model);
            // The checks in expectTimersMatch do not stop the test by themselves. Ending at the
            // first mismatch names the event that caused it, by count and by its index in the
            // event variant, before later events blur the picture.
            if (::testing::Test::HasFailure())
                FAIL() << "after event " << events << " (" << event->value.index() << ")";
        }
    }
}

} // namespace
} // namespace lv::test
