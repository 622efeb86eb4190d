/*
 * Checks the stored retry bookkeeping: when a failed export may be tried again, and how two copies
 * of that record are merged. Entries lie under three keys, namely scope, asset and variant, and
 * merging works separately at each such place. Entries with the same category and signature form
 * one series and are combined; otherwise the later failure replaces the other. Removal must leave
 * no empty levels behind, and reading from JSON is strict.
 */
#include "model/autoexport/autosyncretrystate.h"

#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Category = AutoSyncFailureCategory;

// A fixed point in time keeps the expected dates independent of the clock.
const Date kT(700000000);

// Without a last argument the entry has no retry date, which is the normal form for categories
// that are not retried by time.
RetryEntry entry(Category category, const char* signature, qint64 attempts, Date first, Date last,
                 std::optional<Date> next = std::nullopt)
{
    return {category, QString::fromLatin1(signature), attempts, first, last, next};
}

// A state with a single entry, so that a merge test can concentrate on one place.
AutoSyncRetryState stateWith(const QString& scope, const QString& asset, ExportVariant variant,
                             const RetryEntry& retryEntry)
{
    AutoSyncRetryState state;
    state.set({scope, asset, toRawValue(variant)}, retryEntry);
    return state;
}

// The delay grows through five steps, from 30 seconds to 21600. Counts below 1 use the first step
// and counts above 5 the last, so a damaged or huge count still gives a valid delay.
TEST(AutoSyncRetryStateTest, RetryDelayFollowsTheSchedule)
{
    const struct {
        qint64 attempts;
        double delay;
    } cases[] = {{-3, 30}, {0, 30}, {1, 30}, {2, 120}, {3, 600}, {4, 3600}, {5, 21600}, {1000, 21600}};
    for (const auto& c : cases)
        EXPECT_EQ(RetryEntry::retryDelay(c.attempts), c.delay) << c.attempts;
}

// For one series the merge takes the larger count, the earlier first failure and the later last
// failure, then derives the retry date from the result. Counts are not added, because both sides
// may have recorded the same failures.
TEST(AutoSyncRetryStateTest, MergesEntriesAtTheSamePlace)
{
    const Date earlier = kT.addingSeconds(-100);
    // Beyond the longest delay of 21600 seconds, so this date cannot be mistaken for one taken
    // from the schedule.
    const Date muchLater = kT.addingSeconds(100000);
    // In the first row, counts 3 and 2 give 3, whose delay is 600, so the retry falls at kT + 600
    // although neither side had a date. In the second, the schedule gives kT + 30 but the stored
    // kT + 100000 is later and wins. A destinationPermission entry loses its date even when both
    // sides have one. Across different series nothing is mixed: a last failure at kT + 10 beats
    // kT, and a tie goes to the incoming side.
    const struct {
        const char* name;
        RetryEntry existing;
        RetryEntry incoming;
        RetryEntry expected;
    } cases[] = {
        {"same series: counts and dates widen, retry after the schedule",
         entry(Category::unknown, "POSIX:5", 3, earlier, earlier), entry(Category::unknown, "POSIX:5", 2, kT, kT),
         entry(Category::unknown, "POSIX:5", 3, earlier, kT, kT.addingSeconds(600))},
        {"same series: a later stored retry date wins",
         entry(Category::iCloudTransient, "PhotoLibrary:3169", 1, earlier, earlier, muchLater),
         entry(Category::iCloudTransient, "PhotoLibrary:3169", 1, kT, kT, kT.addingSeconds(30)),
         entry(Category::iCloudTransient, "PhotoLibrary:3169", 1, earlier, kT, muchLater)},
        {"same series: first failure keeps the earlier date",
         entry(Category::photoKitTransient, "PhotoLibrary:-1", 4, kT, kT),
         entry(Category::photoKitTransient, "PhotoLibrary:-1", 1, earlier, earlier),
         entry(Category::photoKitTransient, "PhotoLibrary:-1", 4, earlier, kT, kT.addingSeconds(3600))},
        {"same series of an untimed category drops the retry date",
         entry(Category::destinationPermission, "POSIX:13", 1, earlier, earlier, muchLater),
         entry(Category::destinationPermission, "POSIX:13", 2, kT, kT, muchLater),
         entry(Category::destinationPermission, "POSIX:13", 2, earlier, kT)},
        {"different signature: the later failure is kept whole",
         entry(Category::unknown, "POSIX:5", 7, earlier, kT.addingSeconds(10), muchLater),
         entry(Category::unknown, "Media:1", 1, kT, kT, kT.addingSeconds(30)),
         entry(Category::unknown, "POSIX:5", 7, earlier, kT.addingSeconds(10), muchLater)},
        {"different category: a tie goes to the incoming entry",
         entry(Category::unknown, "POSIX:5", 7, earlier, kT, muchLater),
         entry(Category::destinationNoSpace, "POSIX:5", 1, kT, kT),
         entry(Category::destinationNoSpace, "POSIX:5", 1, kT, kT)},
        {"equal entries stay as they are", entry(Category::unknown, "POSIX:5", 2, kT, kT, muchLater),
         entry(Category::unknown, "POSIX:5", 2, kT, kT, muchLater),
         entry(Category::unknown, "POSIX:5", 2, kT, kT, muchLater)},
    };
    // The id contains a colon itself, the character that also follows the prefix in the text form
    // of the scope.
    const QString scope = AutoSyncRetryScopeKey::album(QStringLiteral("album:A1")).text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto existing = stateWith(scope, QStringLiteral("asset"), ExportVariant::edited, c.existing);
        const auto incoming = stateWith(scope, QStringLiteral("asset"), ExportVariant::edited, c.incoming);
        EXPECT_EQ(existing.merging(incoming),
                  stateWith(scope, QStringLiteral("asset"), ExportVariant::edited, c.expected));
    }
}

// The variant is part of the place: asset x keeps its original entry from disk and gains an edited
// one from memory, neither touching the other. The result holds three entries.
TEST(AutoSyncRetryStateTest, MergeKeepsUnmentionedEntriesAndAddsNewPlaces)
{
    const RetryEntry a = entry(Category::unknown, "POSIX:5", 1, kT, kT, kT.addingSeconds(30));
    const RetryEntry b = entry(Category::assetMissing, "PhotoLibrary:3201", 1, kT, kT);
    AutoSyncRetryState disk = stateWith(QStringLiteral("timeline"), QStringLiteral("x"), ExportVariant::original, a);
    AutoSyncRetryState memory = stateWith(QStringLiteral("favorites"), QStringLiteral("y"), ExportVariant::edited, b);
    memory.set({QStringLiteral("timeline"), QStringLiteral("x"), toRawValue(ExportVariant::edited)}, b);

    // Copied before the merge, so the expectation is built by set alone and does not rely on
    // merging.
    AutoSyncRetryState expected = disk;
    expected.set({QStringLiteral("favorites"), QStringLiteral("y"), toRawValue(ExportVariant::edited)}, b);
    expected.set({QStringLiteral("timeline"), QStringLiteral("x"), toRawValue(ExportVariant::edited)}, b);
    EXPECT_EQ(disk.merging(memory), expected);
}

// Three entries are stored, two of them for the same asset under album P1. They are removed one at
// a time to show that a level survives while it still has content and vanishes with its last
// entry.
TEST(AutoSyncRetryStateTest, RemovingTheLastEntryDropsEmptyLevels)
{
    const RetryEntry e = entry(Category::unknown, "POSIX:5", 1, kT, kT);
    const auto key = AutoSyncRetryScopeKey::album(QStringLiteral("P1"));
    ASSERT_EQ(key.text(), QStringLiteral("album:P1"));
    AutoSyncRetryState state = stateWith(key.text(), QStringLiteral("a"), ExportVariant::original, e);
    state.set({key.text(), QStringLiteral("a"), toRawValue(ExportVariant::edited)}, e);
    state.set({QStringLiteral("timeline"), QStringLiteral("a"), toRawValue(ExportVariant::edited)}, e);

    // Neither of these two calls finds an entry: the shared album has the same id but another
    // prefix, and the asset "missing" was never stored. Removing what is absent changes nothing.
    state.removeEntry(AutoSyncRetryScopeKey::sharedAlbum(QStringLiteral("P1")), QStringLiteral("a"),
                      ExportVariant::edited);
    state.removeEntry(key, QStringLiteral("missing"), ExportVariant::edited);
    // Captures the state by reference, so each call counts what is left after the latest removal.
    const auto entriesOf = [&state](const QString& scope) {
        return std::ranges::count(state.items(), scope, [](const auto& item) { return item.key.scope; });
    };
    EXPECT_EQ(entriesOf(key.text()), 2);

    state.removeEntry(key, QStringLiteral("a"), ExportVariant::original);
    EXPECT_EQ(entriesOf(key.text()), 1);
    state.removeEntry(key, QStringLiteral("a"), ExportVariant::edited);
    EXPECT_EQ(entriesOf(key.text()), 0);
    EXPECT_EQ(entriesOf(QStringLiteral("timeline")), 1);
    // The count alone could not reveal an empty object left under the album; the keys of the JSON
    // do.
    EXPECT_EQ(state.toJson()[QStringLiteral("entriesByPlacement")].toObject().keys(),
              QStringList{QStringLiteral("timeline")});
}

// These texts are the keys in the stored JSON, so changing one would orphan existing entries. The
// prefix keeps an album and a shared album with the same id apart.
TEST(AutoSyncRetryStateTest, ScopeKeysHaveTheirTextForms)
{
    EXPECT_EQ(AutoSyncRetryScopeKey::timeline().text(), QStringLiteral("timeline"));
    EXPECT_EQ(AutoSyncRetryScopeKey::favorites().text(), QStringLiteral("favorites"));
    EXPECT_EQ(AutoSyncRetryScopeKey::sharedAlbum(QStringLiteral("S")).text(), QStringLiteral("shared-album:S"));
    EXPECT_NE(AutoSyncRetryScopeKey::album(QStringLiteral("S")),
              AutoSyncRetryScopeKey::sharedAlbum(QStringLiteral("S")));
}

TEST(AutoSyncRetryStateTest, JsonRoundTripAndStrictReading)
{
    // The seconds are exact binary fractions and survive the text form unchanged. The retry date
    // matches the schedule: two attempts give 120 seconds, and 2.5 + 120 is 122.5.
    const RetryEntry timed = entry(Category::unknown, "POSIX:5", 2, Date(1.25), Date(2.5), Date(122.5));
    const RetryEntry untimed = entry(Category::destinationPermission, "POSIX:13", 1, kT, kT);
    AutoSyncRetryState state = stateWith(QStringLiteral("album:P"), QStringLiteral("a"), ExportVariant::edited, timed);
    state.set({QStringLiteral("album:P"), QStringLiteral("a"), toRawValue(ExportVariant::original)}, untimed);

    const QByteArray text = json::encode(state.toJson(), json::Style::prettySorted);
    EXPECT_EQ(AutoSyncRetryState::fromJson(json::decode(text)), state);

    const QJsonObject untimedJson = untimed.toJson().toObject();
    // An absent retry date is written as no key at all, not as null.
    EXPECT_FALSE(untimedJson.contains(QStringLiteral("nextEligibleAt")));
    EXPECT_EQ(untimedJson.value(QStringLiteral("lastFailedAt")).toDouble(), kT.secondsSinceReferenceDate());

    // In turn: no entriesByPlacement, an unknown category, no lastFailedAt, and a date given as
    // text where seconds are required. One bad entry makes the whole state unreadable.
    const char* unreadable[] = {
        R"({})",
        R"({"entriesByPlacement": {"timeline": {"a": {"edited": {"category": "sometimes", "errorSignature": "x",
            "attemptCount": 1, "firstFailedAt": 0, "lastFailedAt": 0}}}}})",
        R"({"entriesByPlacement": {"timeline": {"a": {"edited": {"category": "unknown", "errorSignature": "x",
            "attemptCount": 1, "firstFailedAt": 0}}}}})",
        R"({"entriesByPlacement": {"timeline": {"a": {"edited": {"category": "unknown", "errorSignature": "x",
            "attemptCount": 1, "firstFailedAt": 0, "lastFailedAt": "2024-05-01T10:00:00Z"}}}}})",
    };
    for (const char* input : unreadable)
        EXPECT_THROW(AutoSyncRetryState::fromJson(json::decode(input)), json::DecodingError) << input;

    // Null is accepted on reading and means the same as a missing key, though it is never written
    // for an untimed entry.
    const auto nullNext = RetryEntry::fromJson(json::decode(R"({"category": "unknown", "errorSignature": "x",
        "attemptCount": 1, "firstFailedAt": 0, "lastFailedAt": 0, "nextEligibleAt": null})"));
    EXPECT_FALSE(nullNext.nextEligibleAt.has_value());
}

} // namespace
} // namespace lv
