/*
 * Checks the JSON form and equality of an export run's scope. A scope is written as an object with
 * one key naming the case, whose value is an object that is either empty or carries the payload
 * under "_0". Decoding is lenient about unknown keys but demands exactly one known case and a
 * payload of the right type. The tests cover encoding, decoding, rejection and comparison in turn.
 */
#include "model/runs/exportrunscope.h"

#include "platform/core/json.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

const QSet<QString> kIds{QStringLiteral("A/L0/001"), QStringLiteral("B/L0/001")};

// Gives an empty object when the text holds something else, so input that isn't an object has to
// be passed to the decoder directly.
QJsonObject jsonObject(const char* text)
{
    return json::decode(QByteArray(text)).toObject();
}

TEST(ExportRunScopeTest, EncodesOneKeyPerCase)
{
    // The flags are in the order timeline, favorites, albums, shared albums, whereas the expected
    // text lists its keys alphabetically.
    const AutoExportScopeSelection selection{true, false, true, false};
    const struct {
        ExportRunScope scope;
        const char* expected;
    } cases[] = {
        {ExportRunScope::timelineFullLibrary(), R"({"timelineFullLibrary":{}})"},
        {ExportRunScope::timelineAssets({QStringLiteral("A")}), R"({"timelineAssets":{"_0":["A"]}})"},
        {ExportRunScope::favoritesFull(), R"({"favoritesFull":{}})"},
        {ExportRunScope::favoritesAssets({QStringLiteral("A")}), R"({"favoritesAssets":{"_0":["A"]}})"},
        {ExportRunScope::allAlbumsFull(), R"({"allAlbumsFull":{}})"},
        {ExportRunScope::allAlbumsAssets({}), R"({"allAlbumsAssets":{"_0":[]}})"},
        {ExportRunScope::allSharedAlbumsFull(), R"({"allSharedAlbumsFull":{}})"},
        {ExportRunScope::allSharedAlbumsAssets({QStringLiteral("A")}), R"({"allSharedAlbumsAssets":{"_0":["A"]}})"},
        {ExportRunScope::autoExport(selection),
            R"({"autoExport":{"_0":{"albums":true,"favorites":false,"sharedAlbums":false,"timeline":true}}})"},
    };
    // Lists in this table have at most one id, so the exact bytes don't depend on the order of a
    // set.
    for (const auto& c : cases) {
        EXPECT_EQ(json::encode(c.scope.toJson()), QByteArray(c.expected));
        EXPECT_EQ(ExportRunScope::fromJson(c.scope.toJson()), c.scope) << c.expected;
    }
    // With two ids the round trip is compared as a set instead of as text.
    const ExportRunScope many = ExportRunScope::favoritesAssets(kIds);
    EXPECT_EQ(ExportRunScope::fromJson(many.toJson()), many);
}

TEST(ExportRunScopeTest, DecodesTheOneCaseKeyAndIgnoresOthers)
{
    // Extra keys are skipped both beside the case and inside its payload. Flags absent from an
    // autoExport payload read as false, so giving only favorites yields false, true, false, false.
    const struct {
        const char* json;
        ExportRunScope expected;
    } cases[] = {
        {R"({"favoritesFull":{},"note":1})", ExportRunScope::favoritesFull()},
        {R"({"timelineAssets":{"_0":["B/L0/001","A/L0/001"],"_1":true}})", ExportRunScope::timelineAssets(kIds)},
        {R"({"favoritesFull":{"_0":5}})", ExportRunScope::favoritesFull()},
        {R"({"autoExport":{"_0":{"favorites":true}}})",
            ExportRunScope::autoExport(AutoExportScopeSelection{false, true, false, false})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportRunScope::fromJson(jsonObject(c.json)), c.expected) << c.json;
}

TEST(ExportRunScopeTest, RejectsAnythingButOneValidCase)
{
    // An unknown case such as "folderFull" isn't counted as a key, so it fails with the same
    // message as an empty object. A null description means that a decoding error is expected but
    // its wording is left open.
    const struct {
        const char* json;
        const char* description;
    } cases[] = {
        {R"({"favoritesFull":{},"allAlbumsFull":{}})", "Invalid number of keys found, expected one."},
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"folderFull":{}})", "Invalid number of keys found, expected one."},
        {R"({"favoritesFull":[]})", nullptr},
        {R"({"timelineAssets":{}})", nullptr},
        {R"({"timelineAssets":{"_0":"A"}})", nullptr},
        {R"({"autoExport":{"_0":{"timeline":"yes"}}})", nullptr},
        {R"("favoritesFull")", nullptr},
    };
    for (const auto& c : cases) {
        // Caught by hand because the error's text is examined; reaching the failure line means the
        // input was accepted.
        try {
            ExportRunScope::fromJson(json::decode(QByteArray(c.json)));
            ADD_FAILURE() << c.json;
        } catch (const json::DecodingError& error) {
            if (c.description) {
                EXPECT_EQ(error.description(), QString::fromLatin1(c.description)) << c.json;
            }
        }
    }
}

TEST(ExportRunScopeTest, EqualityComparesCaseAndPayload)
{
    // Ids are held as a set, so the order in which they are given doesn't matter.
    EXPECT_EQ(ExportRunScope::timelineAssets(kIds),
        ExportRunScope::timelineAssets({QStringLiteral("B/L0/001"), QStringLiteral("A/L0/001")}));
    EXPECT_NE(ExportRunScope::timelineAssets(kIds), ExportRunScope::favoritesAssets(kIds));
    EXPECT_NE(ExportRunScope::timelineAssets(kIds), ExportRunScope::timelineAssets({QStringLiteral("A/L0/001")}));
    EXPECT_NE(ExportRunScope::autoExport({true, false, false, false}),
        ExportRunScope::autoExport({true, true, false, false}));
}

} // namespace
} // namespace lv
