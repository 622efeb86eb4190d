/*
 * Drives the coordinator with closures that write each requested action into a list, so a test can
 * compare both what was asked for and in which order. Identities reach it directly or through an
 * observable it is attached to. The configure closure answers with a result chosen per id, and
 * that answer decides whether a migration conflict is set. The coordinator keeps state between
 * calls, so the order of identities within a test matters.
 */
#include "app/applifecyclecoordinator.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Result = ConfigureRecordStoresResult;

// The coordinator over closures that record what it asked for.
class AppLifecycleCoordinatorTest : public ::testing::Test {
protected:
    // Built on first use and then kept, so all calls in one test share its state. The closures
    // read `results` when they run, so a result may be inserted at any time before the identity
    // that needs it arrives.
    AppLifecycleCoordinator& coordinator()
    {
        if (!m_coordinator) {
            m_coordinator = std::make_unique<AppLifecycleCoordinator>(AppLifecycleCoordinator::Actions{
                [this] { calls << u"cancel"_qs; },
                [this] { calls << u"interrupt"_qs; },
                [this](const std::optional<QString>& id) {
                    calls << u"configure "_qs + id.value_or(u"nil"_qs);
                    // An id without an entry succeeds; only ids meant to conflict or fail need
                    // one. A missing id is looked up and logged as "nil".
                    return results.value(id.value_or(u"nil"_qs), Result::success());
                },
                [this](const QString& id) { calls << u"gc "_qs + id; },
            });
        }
        return *m_coordinator;
    }
    // Device 0: the destination is away, known by its id alone.
    static DestinationIdentitySnapshot snapshot(std::optional<QString> id, qint64 device = 1)
    {
        DestinationFingerprint fingerprint;
        // The device number goes into the path, so devices 1 and 2 give unequal fingerprints for
        // the same id.
        fingerprint.standardizedPath = u"/media/backup/"_qs + QString::number(device);
        // Without an id there is no fingerprint either, whatever the device.
        const bool present = id && device != 0;
        return {std::move(id), present ? std::optional(fingerprint) : std::nullopt};
    }

    QStringList calls;
    QHash<QString, Result> results;

private:
    // Declared last and so destroyed first, while the lists its closures write to still exist.
    std::unique_ptr<AppLifecycleCoordinator> m_coordinator;
};

TEST_F(AppLifecycleCoordinatorTest, EachIdentityChangeStopsTheOldWorkConfiguresTheStoresAndSetsTheConflict)
{
    results.insert(u"B"_qs, Result::migrationConflict(u"B"_qs, u"legacy-B"_qs));
    results.insert(u"C"_qs, Result::migrationFailed(u"Permission denied"_qs));
    // The rows are one continuous history, not separate cases: each expected list depends on the
    // destination the row before left. Going from A to B cancels the old work before configuring,
    // while losing the destination interrupts it, and only a lost id also configures "nil".
    const struct {
        std::optional<QString> id;
        qint64 device;
        QStringList calls;
        std::optional<MigrationConflictState> conflict;
    } rows[] = {
        // Launch without a destination: nothing is configured.
        {std::nullopt, 1, {}, std::nullopt},
        {u"A"_qs, 1, {u"configure A"_qs}, std::nullopt},
        // A new fingerprint for the same id only publishes it.
        {u"A"_qs, 2, {}, std::nullopt},
        // Away, the destination keeps its id and history: its work is interrupted, nothing reconfigured.
        {u"A"_qs, 0, {u"interrupt"_qs}, std::nullopt},
        {u"A"_qs, 0, {}, std::nullopt},
        {u"A"_qs, 2, {}, std::nullopt},
        {u"B"_qs, 1, {u"cancel"_qs, u"configure B"_qs}, MigrationConflictState{u"B"_qs, u"legacy-B"_qs}},
        // The failed migration of C must not keep B's conflict: Auto Export would
        // read C as unsafe and "Resolve…" would delete B's legacy state.
        {u"C"_qs, 1, {u"cancel"_qs, u"configure C"_qs}, std::nullopt},
        {u"B"_qs, 1, {u"cancel"_qs, u"configure B"_qs}, MigrationConflictState{u"B"_qs, u"legacy-B"_qs}},
        {u"A"_qs, 1, {u"cancel"_qs, u"configure A"_qs}, std::nullopt},
        {std::nullopt, 1, {u"interrupt"_qs, u"configure nil"_qs}, std::nullopt},
    };
    for (const auto& row : rows) {
        // Leaves only the calls of this row for the comparison below.
        calls.clear();
        coordinator().handleDestinationIdentity(snapshot(row.id, row.device));
        const QString label = row.id.value_or(u"nil"_qs) + u' ' + QString::number(row.device);
        EXPECT_EQ(calls, row.calls) << qPrintable(label);
        EXPECT_EQ(coordinator().migrationConflict(), row.conflict) << qPrintable(label);
        // Compares id and fingerprint together, which is what shows that the row from device 1 to
        // 2 took effect although it made no calls.
        EXPECT_EQ(coordinator().currentDestination(), snapshot(row.id, row.device)) << qPrintable(label);
    }
}

TEST_F(AppLifecycleCoordinatorTest, AttachHandlesTheInitialIdentityOnceAndFollowsLaterOnes)
{
    Observable<DestinationIdentity> identities{DestinationIdentity{u"A"_qs, std::nullopt}};
    coordinator().attach({u"A"_qs, std::nullopt}, identities);
    // The publisher's current value equals the initial identity: nothing a second time.
    EXPECT_EQ(calls, QStringList{u"configure A"_qs});
    identities.set(DestinationIdentity{u"B"_qs, std::nullopt});
    identities.set(DestinationIdentity{u"B"_qs, std::nullopt});
    // B was set twice but configured once: an unchanged identity asks for nothing.
    EXPECT_EQ(calls, (QStringList{u"configure A"_qs, u"cancel"_qs, u"configure B"_qs}));

    Observable<DestinationIdentity> other{DestinationIdentity{u"C"_qs, std::nullopt}};
    // A second attach is ignored as a whole: neither its initial C nor the later D adds a call,
    // and B stays the current destination.
    coordinator().attach({u"C"_qs, std::nullopt}, other);
    other.set(DestinationIdentity{u"D"_qs, std::nullopt});
    EXPECT_EQ(calls.size(), 3);
    EXPECT_EQ(coordinator().currentDestination().id, u"B"_qs);
}

TEST_F(AppLifecycleCoordinatorTest, ResolvingDeletesTheLegacyStateOnceAndPublishesTheCleared)
{
    results.insert(u"B"_qs, Result::migrationConflict(u"B"_qs, u"legacy-B"_qs));
    // With no conflict there is nothing to delete, so the call has no effect.
    coordinator().resolveMigrationConflict();
    EXPECT_TRUE(calls.isEmpty());

    coordinator().handleDestinationIdentity(snapshot(u"B"_qs));
    QList<std::optional<MigrationConflictState>> published;
    // Subscribing delivers the current conflict at once, which is why the expected list starts
    // with it and not with the cleared value.
    const ObservableSubscription subscription = coordinator().migrationConflictObservable().subscribe(
        [&published](const std::optional<MigrationConflictState>& conflict) { published.append(conflict); });
    calls.clear();
    coordinator().resolveMigrationConflict();
    // The first call already cleared the conflict, so this one neither deletes nor publishes
    // again.
    coordinator().resolveMigrationConflict();
    EXPECT_EQ(calls, QStringList{u"gc legacy-B"_qs});
    EXPECT_EQ(published, (QList<std::optional<MigrationConflictState>>{
                             MigrationConflictState{u"B"_qs, u"legacy-B"_qs}, std::nullopt}));
}

} // namespace
} // namespace lv
