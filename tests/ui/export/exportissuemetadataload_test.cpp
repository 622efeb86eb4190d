/*
 * Checks the background load that fetches creation dates and file names for a list of failed
 * items. The fixture fills a library with forty assets and opens it through a real connection and
 * manager; a request then names the assets and, separately, those whose file name is wanted.
 */
#include "ui/export/exportissuemetadataload.h"

#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/photos/photolibraryauthorization.h"
#include "support/asynctest.h"
#include "support/librarybuilder.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

class ExportIssueMetadataLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Access is stored as granted beforehand, since the authorization below is built without a
        // prompt to ask with.
        defaults.setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
        for (int n = 0; n < 40; ++n) {
            LibraryBuilder::AssetSpec spec;
            // Dates lie one second apart and names carry the index, padded as in IMG_0007, so
            // values swapped between assets are noticed.
            spec.creationDate = Date(7e8 + n);
            spec.stem = u"IMG_%1"_qs.arg(n, 4, 10, QChar(u'0'));
            specs.append(spec);
        }
        ids = library.addAll(specs);
    }

    LibraryBuilder library;
    InMemoryUserDefaults defaults;
    // Members are built in the order they are declared: the connection needs library and defaults,
    // and the manager needs the connection.
    std::shared_ptr<PhotoLibraryConnection> connection = std::make_shared<PhotoLibraryConnection>(
        library.folder(), std::make_shared<PhotoLibraryAuthorization>(library.folder(), defaults, nullptr));
    PhotoLibraryManager manager{connection, nullptr};
    QList<LibraryBuilder::AssetSpec> specs;
    QStringList ids;
};

TEST_F(ExportIssueMetadataLoadTest, FortyAssetsGetTheirDatesAndOnlyTheAskedNames)
{
    ExportIssueMetadataRequest request{u"D"_qs, 0, ids, {ids[3], ids[35]}};
    request.assetIds.append(u"MISSING"_qs);
    const std::optional<ExportIssue::Metadata> values = run(ExportIssueMetadataLoad::run(&manager, request));
    ASSERT_TRUE(values);
    // Forty real assets plus the unknown id, which gets an empty entry instead of being left out.
    EXPECT_EQ(values->size(), 41);
    for (int n = 0; n < 40; ++n) {
        const ExportIssue::AssetMetadata metadata = values->value(ids[n]);
        EXPECT_EQ(metadata.creationDate, Date(7e8 + n)) << n;
        EXPECT_EQ(metadata.originalFilename.has_value(), n == 3 || n == 35) << n;
    }
    EXPECT_TRUE(values->value(ids[35]).originalFilename->startsWith(u"IMG_0035"_qs));
    EXPECT_EQ(values->value(u"MISSING"_qs), ExportIssue::AssetMetadata());
}

TEST_F(ExportIssueMetadataLoadTest, ACancelledLoadGivesNothing)
{
    const ExportIssueMetadataRequest request{u"D"_qs, 0, ids, {}};
    TaskHandle<std::optional<ExportIssue::Metadata>> handle =
        spawn([&] { return ExportIssueMetadataLoad::run(&manager, request); });
    // A cancelled load must give nullopt rather than a map with part of the values.
    handle.cancel();
    EXPECT_EQ(run(handle.value()), std::nullopt);
}

} // namespace
} // namespace lv::test
