/*
 * Tests that a snapshot joins the descriptor and the resources of one asset, and that an unknown
 * asset ends the reading before resources are requested. The service under the reader counts those
 * requests to show it.
 */
#include "photolibrary/photolibraryservicereader.h"
#include "photolibrary/screenshotphotolibraryservice.h"
#include "support/asynctest.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// The screenshot library, with one asset it does not know and a count of resource requests.
class CountingService : public ScreenshotPhotoLibraryService {
public:
    // A fixed day, so that two readings of an asset agree.
    CountingService()
        : ScreenshotPhotoLibraryService([] { return Date(800000000); })
    {
    }

    // The id "missing" takes the path of an asset the library does not have; other ids behave as
    // in the base service.
    std::optional<AssetDescriptor> asset(const QString& localIdentifier) override
    {
        if (localIdentifier == QLatin1String("missing"))
            return std::nullopt;
        return ScreenshotPhotoLibraryService::asset(localIdentifier);
    }
    QList<ResourceDescriptor> resources(const QString& assetId) override
    {
        ++resourceRequests;
        return ScreenshotPhotoLibraryService::resources(assetId);
    }

    int resourceRequests = 0;
};

TEST(PhotoLibraryServiceReaderTest, SnapshotHoldsDescriptorAndResourcesOfAKnownAsset)
{
    CountingService service;
    PhotoLibraryServiceReader reader(service);
    const auto snapshot = test::run(reader.snapshot(QStringLiteral("family-2"), false));
    ASSERT_TRUE(snapshot);
    // The qualified calls go past the overrides, so the expected values come straight from the
    // base service and do not raise the request count.
    EXPECT_EQ(snapshot->descriptor, *service.ScreenshotPhotoLibraryService::asset(QStringLiteral("family-2")));
    EXPECT_EQ(snapshot->resources, service.ScreenshotPhotoLibraryService::resources(QStringLiteral("family-2")));
}

TEST(PhotoLibraryServiceReaderTest, UnknownAssetGivesNothingWithoutAskingForResources)
{
    CountingService service;
    PhotoLibraryServiceReader reader(service);
    EXPECT_FALSE(test::run(reader.snapshot(QStringLiteral("missing"), true)));
    EXPECT_EQ(service.resourceRequests, 0);
}

} // namespace
} // namespace lv
