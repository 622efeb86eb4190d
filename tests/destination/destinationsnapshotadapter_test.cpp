/*
 * Combines four observables (identity, availability, migration conflict and verdict) into one
 * stream of destination snapshots through an adapter and checks what subscribers see. A subscriber
 * gets the current snapshot at once and afterwards one for each change that makes the snapshot
 * differ. The safety field is derived: a conflict comes first, then a verdict for another id reads
 * as checking, and otherwise the verdict's flag decides.
 */
#include "destination/destinationsnapshotadapter.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Safety = DestinationSafetyState;

class DestinationSnapshotAdapterTest : public ::testing::Test {
protected:
    // Two results differ in nothing but their paths, so a changed snapshot can be traced to the
    // path.
    static DestinationFingerprint fingerprintAt(const QString& path)
    {
        return {1, std::nullopt, QStringLiteral("/"), path, path, DestinationIdentityConfidence::low};
    }

    void subscribe()
    {
        m_subscription =
            m_adapter.subscribe([this](const DestinationSnapshot& snapshot) { m_snapshots.append(snapshot); });
    }
    // Needs a snapshot in the list, so subscribe() has to come first.
    Safety lastSafety() const { return m_snapshots.last().safety; }

    Observable<DestinationIdentity> m_identity;
    Observable<bool> m_isAvailable{false};
    Observable<std::optional<MigrationConflictState>> m_conflict;
    Observable<DestinationSafetyVerdict> m_verdict;
    // Receives pointers to the four observables and is therefore declared after them; the
    // subscription below is destroyed before it.
    DestinationSnapshotAdapter m_adapter{{&m_identity, &m_isAvailable, &m_conflict, &m_verdict}};
    QList<DestinationSnapshot> m_snapshots;
    ObservableSubscription m_subscription;
};

TEST_F(DestinationSnapshotAdapterTest, SubscribingDeliversTheCurrentSnapshotAndThenOnlyChanges)
{
    const DestinationIdentity identity{QStringLiteral("a"), fingerprintAt(QStringLiteral("/media/A"))};
    m_identity.set(identity);
    m_isAvailable.set(true);
    m_verdict.set({QStringLiteral("a"), false});
    subscribe();
    ASSERT_EQ(m_snapshots.size(), 1);
    EXPECT_EQ(m_snapshots[0],
              (DestinationSnapshot{QStringLiteral("a"), identity.fingerprint, true, Safety::safe}));

    // Setting equal values leaves the combined snapshot equal, so the subscriber hears nothing.
    m_isAvailable.set(true);
    m_verdict.set({QStringLiteral("a"), false});
    EXPECT_EQ(m_snapshots.size(), 1);

    // The id is the same and just the path moved. The fingerprint is part of the snapshot, so this
    // still counts as a change.
    m_identity.set({QStringLiteral("a"), fingerprintAt(QStringLiteral("/media/A 1"))});
    ASSERT_EQ(m_snapshots.size(), 2);
    EXPECT_EQ(m_snapshots[1].fingerprint->standardizedPath, QStringLiteral("/media/A 1"));

    m_subscription.cancel();
    m_isAvailable.set(false);
    EXPECT_EQ(m_snapshots.size(), 2);
    // Cancelling also releases what the adapter had subscribed to upstream, so the observable is
    // left without subscribers.
    EXPECT_EQ(m_isAvailable.subscriberCount(), 0);
}

TEST_F(DestinationSnapshotAdapterTest, SafetyFollowsTheConflictThenTheVerdictForTheSameId)
{
    const std::optional<QString> none;
    const auto a = std::optional(QStringLiteral("a"));
    const auto b = std::optional(QStringLiteral("b"));
    const MigrationConflictState conflict{QStringLiteral("a"), QStringLiteral("legacy")};
    // The conflict names "a", yet the last row expects it to win for "b" too: its presence
    // outranks the ids and the verdict.
    const struct {
        std::optional<QString> identityId;
        std::optional<MigrationConflictState> conflict;
        DestinationSafetyVerdict verdict;
        Safety expected;
    } cases[] = {
        {none, std::nullopt, {none, false}, Safety::safe},
        {none, std::nullopt, {none, true}, Safety::unsafeNeedsConfirmation},
        {a, std::nullopt, {a, false}, Safety::safe},
        {a, std::nullopt, {a, true}, Safety::unsafeNeedsConfirmation},
        {b, std::nullopt, {a, false}, Safety::checking},
        {a, std::nullopt, {none, false}, Safety::checking},
        {a, conflict, {a, false}, Safety::unsafeMigrationConflict},
        {b, conflict, {a, true}, Safety::unsafeMigrationConflict},
    };
    subscribe();
    for (const auto& c : cases) {
        // The inputs are set one after another, so a row can pass through intermediate snapshots.
        // Just the last one is compared, and it stays valid when a row changes nothing.
        m_identity.set({c.identityId, std::nullopt});
        m_conflict.set(c.conflict);
        m_verdict.set(c.verdict);
        EXPECT_EQ(lastSafety(), c.expected) << c.identityId.value_or(QStringLiteral("-")).toStdString();
    }

    // A new id while the verdict still names the old one is checked until the verdict follows.
    m_identity.set({a, std::nullopt});
    m_conflict.set(std::nullopt);
    m_verdict.set({a, false});
    m_identity.set({b, std::nullopt});
    EXPECT_EQ(lastSafety(), Safety::checking);
    m_verdict.set({b, true});
    EXPECT_EQ(lastSafety(), Safety::unsafeNeedsConfirmation);
    m_conflict.set(conflict);
    EXPECT_EQ(lastSafety(), Safety::unsafeMigrationConflict);
    // With the conflict gone the earlier verdict for "b" shows through again, without being
    // published anew.
    m_conflict.set(std::nullopt);
    EXPECT_EQ(lastSafety(), Safety::unsafeNeedsConfirmation);
}

} // namespace
} // namespace lv
