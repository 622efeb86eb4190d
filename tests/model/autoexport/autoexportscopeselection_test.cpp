/*
 * Checks how the set of enabled export scopes is read from JSON, written back and listed. Reading
 * is lenient about absent keys but strict about types, while writing spells out each of the four
 * flags.
 */
#include "model/autoexport/autoexportscopeselection.h"

#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Scope = AutoExportLibraryScope;

TEST(AutoExportScopeSelectionTest, ReadsMissingAndNullKeysAsOff)
{
    // The expected flags stand in the order timeline, favorites, albums, sharedAlbums. The unknown
    // key "other" is ignored.
    const struct {
        const char* input;
        AutoExportScopeSelection expected;
    } cases[] = {
        {R"({"timeline": true})", {true, false, false, false}},
        {R"({})", {false, false, false, false}},
        {R"({"favorites": null, "sharedAlbums": true, "other": 3})", {false, false, false, true}},
        {R"({"timeline": true, "favorites": true, "albums": true, "sharedAlbums": true})", {true, true, true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoExportScopeSelection::fromJson(json::decode(c.input)), c.expected) << c.input;

    // A value of the wrong type must throw rather than count as off; so must a root that is an
    // array.
    for (const char* input : {R"({"timeline": "yes"})", R"({"albums": 1})", R"([])"})
        EXPECT_THROW(AutoExportScopeSelection::fromJson(json::decode(input)), json::DecodingError) << input;
}

TEST(AutoExportScopeSelectionTest, WritesAllFourKeysAndListsEnabledScopesInOrder)
{
    const AutoExportScopeSelection selection{true, false, true, false};
    // The JSON keys come out alphabetically, whereas enabledScopes follows the order of the flags,
    // so timeline precedes albums.
    EXPECT_EQ(json::encode(selection.toJson()),
              QByteArray(R"({"albums":true,"favorites":false,"sharedAlbums":false,"timeline":true})"));
    EXPECT_EQ(selection.enabledScopes(), (QList<Scope>{Scope::timeline, Scope::albums}));
    EXPECT_FALSE(selection.isEmpty());
    EXPECT_TRUE(AutoExportScopeSelection{}.isEmpty());
}

} // namespace
} // namespace lv
