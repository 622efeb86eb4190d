/*
 * Checks how WhatsNewState compares the running version with the last seen one kept in user
 * defaults, and so decides whether to show the sheet and which notes to list. Each test stores a
 * version first, or none for a first launch, then builds the state over the same in-memory
 * defaults. markSeen writes the running version back, which ends the showing for this state and
 * for later ones.
 */
#include "app/bundleinfo.h"
#include "app/whatsnewstate.h"
#include "platform/core/inmemoryuserdefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

ReleaseNote note(const QString& version)
{
    return {version, u"Notes of "_qs + version, {}, std::nullopt};
}

// Counts every write, also of an equal value.
class CountingUserDefaults : public InMemoryUserDefaults {
public:
    void setValue(const QString& key, const QVariant& value) override
    {
        // The fixture's lastSeen helper passes here too, so a test that counts writes resets the
        // number after using it.
        ++writes;
        InMemoryUserDefaults::setValue(key, value);
    }
    int writes = 0;
};

class WhatsNewStateTest : public ::testing::Test {
protected:
    void lastSeen(const QString& version) { defaults.setValue(QString::fromLatin1(WhatsNewState::kLastSeenVersionKey), version); }
    QVariant stored() const { return defaults.value(QString::fromLatin1(WhatsNewState::kLastSeenVersionKey)); }

    CountingUserDefaults defaults;
};

TEST_F(WhatsNewStateTest, AFirstLaunchShowsTheSheetWithoutUpgradeNotes)
{
    const WhatsNewState state(defaults, u"1.0.0"_qs, WhatsNewState::builtInCatalog());
    EXPECT_TRUE(state.shouldShow());
    EXPECT_EQ(state.lastSeenVersion(), std::nullopt);
    EXPECT_TRUE(state.upgradeNotes().isEmpty());
}

TEST_F(WhatsNewStateTest, ShowsOnlyWhenTheRunningVersionIsNumericallyNewer)
{
    // Parts are compared as numbers: 10 is more than 9, so 1.10 is newer than 1.9, although as
    // text it would sort before it. A running 1.0 is not newer than 1.0.0.
    const struct {
        const char* lastSeen;
        const char* running;
        bool shown;
    } cases[] = {
        {"1.9", "1.10", true}, {"1.10", "1.9", false}, {"1.10", "1.10", false}, {"0.9", "1.0.0", true},
        {"", "1.0.0", true},   {"1.0.0", "1.0", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.lastSeen) + " -> " + row.running);
        lastSeen(QString::fromLatin1(row.lastSeen));
        const WhatsNewState state(defaults, QString::fromLatin1(row.running), {});
        EXPECT_EQ(state.shouldShow(), row.shown);
        EXPECT_EQ(state.lastSeenVersion(), QString::fromLatin1(row.lastSeen));
    }
}

TEST_F(WhatsNewStateTest, AnUpgradeFromBeforeTheFirstReleaseShowsTheBuiltInNote)
{
    lastSeen(u"0.9"_qs);
    // The version comes from the bundle and the note from the built-in catalog, so a new release
    // or an edited note changes the values expected below.
    const WhatsNewState state(defaults, BundleInfo::main(), WhatsNewState::builtInCatalog());
    EXPECT_EQ(state.currentVersion(), u"1.0.0"_qs);
    ASSERT_EQ(state.upgradeNotes().size(), 1);
    EXPECT_EQ(state.upgradeNotes().first().version, u"1.0.0"_qs);
    EXPECT_EQ(state.upgradeNotes().first().bullets.size(), 3);
}

TEST_F(WhatsNewStateTest, UpgradeNotesAreThoseAfterTheLastSeenUpToTheRunningVersion)
{
    lastSeen(u"1.2"_qs);
    const WhatsNewState state(defaults, u"1.10"_qs, {note(u"1.11"_qs), note(u"1.10"_qs), note(u"1.2"_qs), note(u"1.9"_qs)});
    QStringList versions;
    for (const ReleaseNote& shown : state.upgradeNotes())
        versions << shown.version;
    // The last seen version is left out and the running one kept: 1.2 is too old, 1.11 too new.
    // The rest come oldest first, though the catalog lists 1.10 before 1.9.
    EXPECT_EQ(versions, (QStringList{u"1.9"_qs, u"1.10"_qs}));
}

TEST_F(WhatsNewStateTest, ABuildWithoutAVersionRunsAsQuestionMarkAndStoresIt)
{
    WhatsNewState state(defaults, BundleInfo{std::nullopt, std::nullopt}, {});
    EXPECT_EQ(state.currentVersion(), u"?"_qs);
    state.markSeen();
    EXPECT_EQ(stored(), QVariant(u"?"_qs));
}

TEST_F(WhatsNewStateTest, MarkingSeenTwiceWritesTwiceAndNotifiesOnce)
{
    lastSeen(u"0.9"_qs);
    WhatsNewState state(defaults, u"1.0.0"_qs, WhatsNewState::builtInCatalog());
    QSignalSpy shown(&state, &WhatsNewState::shouldShowChanged);
    QSignalSpy seen(&state, &WhatsNewState::lastSeenVersionChanged);
    QSignalSpy notes(&state, &WhatsNewState::upgradeNotesChanged);
    defaults.writes = 0;

    state.markSeen();
    state.markSeen();

    // The second call stores the same version again but changes nothing a listener could see, so
    // each signal stays at one.
    EXPECT_EQ(defaults.writes, 2);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(seen.count(), 1);
    EXPECT_EQ(notes.count(), 1);
    EXPECT_FALSE(state.shouldShow());
    EXPECT_EQ(state.lastSeenVersion(), u"1.0.0"_qs);
    EXPECT_TRUE(state.upgradeNotes().isEmpty());
    EXPECT_EQ(stored(), QVariant(u"1.0.0"_qs));
    // A new state over the same defaults plays the next launch.
    EXPECT_FALSE(WhatsNewState(defaults, u"1.0.0"_qs, {}).shouldShow());
}

} // namespace
} // namespace lv
