/*
 * Checks the record of pending work per scope, in memory and as JSON. The scopes map holds entries
 * just for scopes with something pending, which is why storing an empty state has to erase the
 * key: a leftover entry would make equal states differ. The JSON side must restore an equal state
 * and reject incomplete input.
 */
#include "model/autoexport/autosyncdirtystate.h"

#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(AutoSyncDirtyStateTest, SettingAnEmptyScopeStateRemovesItsKey)
{
    AutoSyncDirtyState state;
    EXPECT_TRUE(state.isClean());
    state.setState({{QStringLiteral("a1")}, false, false}, AutoExportLibraryScope::albums);
    // No asset ids are pending here, yet a single flag is enough to make the scope dirty.
    state.setState({{}, true, false}, AutoExportLibraryScope::timeline);
    EXPECT_FALSE(state.isClean());
    EXPECT_EQ(state.state(AutoExportLibraryScope::albums).pendingAssetIds, QSet<QString>{QStringLiteral("a1")});
    // A scope that was never set reads as an empty state.
    EXPECT_TRUE(state.state(AutoExportLibraryScope::favorites).isEmpty());

    state.setState(ScopeDirtyState::empty(), AutoExportLibraryScope::albums);
    EXPECT_FALSE(state.scopes.contains(QStringLiteral("albums")));
    state.setState(ScopeDirtyState::empty(), AutoExportLibraryScope::timeline);
    EXPECT_TRUE(state.scopes.isEmpty());
    EXPECT_TRUE(state.isClean());
}

TEST(AutoSyncDirtyStateTest, JsonRoundTripAndRequiredKeys)
{
    AutoSyncDirtyState state;
    // The fraction .125 is exact in binary, so the date can be compared exactly after passing
    // through text.
    state.lastUpdatedAt = Date(700000000.125);
    state.setState({{QStringLiteral("a"), QStringLiteral("b")}, false, true}, AutoExportLibraryScope::sharedAlbums);
    const QByteArray text = json::encode(state.toJson(), json::Style::prettySorted);
    EXPECT_EQ(AutoSyncDirtyState::fromJson(json::decode(text)), state);
    EXPECT_EQ(state.toJson().toObject().value(QStringLiteral("lastUpdatedAt")).toDouble(), 700000000.125);
    // The empty state carries a fixed date, not the current time, so two empty states compare
    // equal.
    EXPECT_EQ(AutoSyncDirtyState::empty().toJson().toObject().value(QStringLiteral("lastUpdatedAt")).toDouble(),
              -63114076800.0);

    // In turn: no scopes, no lastUpdatedAt, a scope without pendingPlacementReconciliation, and an
    // asset id that is a number. No default is filled in for a missing key.
    const char* unreadable[] = {
        R"({"lastUpdatedAt": 0})",
        R"({"scopes": {}})",
        R"({"scopes": {"albums": {"pendingAssetIds": [], "pendingFullReconciliation": true}}, "lastUpdatedAt": 0})",
        R"({"scopes": {"albums": {"pendingAssetIds": [1], "pendingFullReconciliation": true,
            "pendingPlacementReconciliation": false}}, "lastUpdatedAt": 0})",
    };
    for (const char* input : unreadable)
        EXPECT_THROW(AutoSyncDirtyState::fromJson(json::decode(input)), json::DecodingError) << input;
}

} // namespace
} // namespace lv
