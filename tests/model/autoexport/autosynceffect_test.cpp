/*
 * Checks value equality of the auto-sync effects and states, and how an event exposes its payload.
 * Effects and states count as equal when both the case and the payload it carries agree, so tests
 * can compare them whole. The table pairs near misses that differ in one detail, such as half a
 * second, one reason or one scope flag.
 */
#include "model/autoexport/autosynceffect.h"

#include "model/autoexport/autosyncevent.h"
#include "model/autoexport/autosyncstate.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Effect = AutoSyncEffect;

TEST(AutoSyncEffectTest, EqualOnlyForTheSameCaseAndPayload)
{
    // Must not be empty: one row compares it with a default dirty state and expects a difference.
    AutoSyncDirtyState dirty;
    dirty.setState({{}, true, false}, AutoExportLibraryScope::timeline);
    // Rows with different cases guard against comparing payloads alone: ScheduleRetryTimer and
    // ScheduleDebounce share Date(10) and still differ. The StartRun row differs only in its
    // second scope flag, so equality has to reach into the nested request.
    const struct {
        Effect lhs;
        Effect rhs;
        bool equal;
    } cases[] = {
        {Effect::ScheduleDebounce{AutoSyncReason::photosChanged, Date(10)},
         Effect::ScheduleDebounce{AutoSyncReason::photosChanged, Date(10)}, true},
        {Effect::ScheduleDebounce{AutoSyncReason::photosChanged, Date(10)},
         Effect::ScheduleDebounce{AutoSyncReason::photosChanged, Date(10.5)}, false},
        {Effect::ScheduleDebounce{AutoSyncReason::photosChanged, Date(10)},
         Effect::ScheduleDebounce{AutoSyncReason::scopeSelectionChanged, Date(10)}, false},
        {Effect::CancelDebounce{AutoSyncReason::photosChanged}, Effect::CancelDebounce{AutoSyncReason::photosChanged},
         true},
        {Effect::ScheduleRetryTimer{Date(10)}, Effect::ScheduleDebounce{AutoSyncReason::retryBackoff, Date(10)}, false},
        {Effect::PersistDirtyState{dirty, QStringLiteral("d1")}, Effect::PersistDirtyState{dirty, QStringLiteral("d1")},
         true},
        {Effect::PersistDirtyState{dirty, QStringLiteral("d1")}, Effect::PersistDirtyState{dirty, QStringLiteral("d2")},
         false},
        {Effect::PersistDirtyState{dirty, QStringLiteral("d1")}, Effect::PersistDirtyState{{}, QStringLiteral("d1")},
         false},
        {Effect::PruneDoneRetryEntries{QStringLiteral("d1")}, Effect::PruneDoneRetryEntries{QStringLiteral("d1")}, true},
        {Effect::CancelRetryTimer{}, Effect::CancelRetryTimer{}, true},
        {Effect::CancelRetryTimer{}, Effect::PruneDoneRetryEntries{}, false},
        {Effect::StartRun{{ExportRunSource::autoSync, ExportRunVisibility::background, AutoSyncReason::appLaunch,
                           ExportRunScope::autoExport({true, false, false, false}), ExportVersionSelection::edited}},
         Effect::StartRun{{ExportRunSource::autoSync, ExportRunVisibility::background, AutoSyncReason::appLaunch,
                           ExportRunScope::autoExport({true, true, false, false}), ExportVersionSelection::edited}},
         false},
    };
    // The result of == is compared with the flag, so a single loop covers equal and unequal rows;
    // the index in the message identifies the failing row.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].lhs == cases[i].rhs, cases[i].equal) << "case " << i;
}

TEST(AutoSyncEffectTest, StatesCompareByCaseAndPayload)
{
    EXPECT_EQ(AutoSyncState::scheduled(AutoSyncReason::photosChanged, Date(5)),
              AutoSyncState::scheduled(AutoSyncReason::photosChanged, Date(5)));
    EXPECT_NE(AutoSyncState::scheduled(AutoSyncReason::photosChanged, Date(5)),
              AutoSyncState::scheduled(AutoSyncReason::photosChanged, Date(6)));
    // Waiting and blocked carry the same reason here, so only the case can tell them apart.
    EXPECT_NE(AutoSyncState::waiting(AutoSyncBlockedReason::importActive),
              AutoSyncState::blocked(AutoSyncBlockedReason::importActive));
    EXPECT_NE(AutoSyncState::running(AutoSyncReason::appLaunch), AutoSyncState::idle());
    // A default-constructed state is the disabled one, so a state nobody has set does not read as
    // idle.
    EXPECT_EQ(AutoSyncState::disabled(), AutoSyncState());

    const AutoSyncEvent event = AutoSyncEvent::ImportStateChanged{true};
    // Asserted, not merely expected, because std::get throws when the variant holds another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<AutoSyncEvent::ImportStateChanged>(event.value));
    EXPECT_TRUE(std::get<AutoSyncEvent::ImportStateChanged>(event.value).isImporting);
}

} // namespace
} // namespace lv
