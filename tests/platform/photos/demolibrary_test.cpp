/*
 * Runs the library tool once to generate a demo library of 60 assets in a temporary folder, then
 * inspects it through the reading API. The folder is a static shared by the suite, while the
 * library handle is an ordinary member, so a fresh one is opened for each test on the same files.
 * The tests only read, so their order does not matter.
 */
#include "platform/photos/photolibrary.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

namespace lv {
namespace {

// The demo library is what a newcomer first sees: it must hold every kind of
// asset and collection the exporter handles, and open with the reading API.
class DemoLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        QProcess tool;
        tool.setStandardOutputFile(QProcess::nullDevice());
        // The HEVC encoder keeps its tables until exit; that is not ours to report.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A leak report would turn the tool's exit code nonzero and fail the check below.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(LUMVALE_LIBRARY_TOOL),
                   {QStringLiteral("demo"), path(), QStringLiteral("--assets"), QString::number(kAssets)});
        ASSERT_TRUE(tool.waitForFinished(120000));
        // Only standard output is discarded, so whatever the tool wrote to standard error can be
        // shown on failure.
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    // Deleting the QTemporaryDir also removes the generated library from disk.
    static void TearDownTestSuite() { delete folder; }

    static QString path() { return folder->filePath(QStringLiteral("Demo")); }

    static constexpr int kAssets = 60;
    static inline QTemporaryDir* folder = nullptr;
    std::shared_ptr<PhotoLibrary> library = PhotoLibrary::open(path());
};

TEST_F(DemoLibraryTest, HoldsEveryKindOfAsset)
{
    const FetchResult<Asset> all = library->fetchAssets();
    const QList<Asset> assets = all.objects(0, all.count());
    const auto any = [&](auto predicate) { return std::any_of(assets.cbegin(), assets.cend(), predicate); };
    QSet<int> years;
    for (const Asset& asset : assets)
        years.insert(asset.creationDate->toQDateTime().date().year());

    // Fewer than 60 are acceptable, since a plain fetch need not list everything generated: hidden
    // assets and those from shared albums are left out.
    EXPECT_GT(all.count(), kAssets / 2);
    EXPECT_GE(years.size(), 3);
    EXPECT_TRUE(any([](const Asset& a) { return a.mediaType == AssetMediaType::video; }));
    EXPECT_TRUE(any([](const Asset& a) { return a.mediaSubtypes & AssetMediaSubtype::photoLive; }));
    EXPECT_TRUE(any([](const Asset& a) { return a.hasAdjustments; }));
    EXPECT_TRUE(any([](const Asset& a) { return a.isFavorite; }));
    EXPECT_TRUE(any([](const Asset& a) { return a.uniformTypeIdentifier == QLatin1String("public.heic"); }));
    EXPECT_TRUE(any([&](const Asset& a) {
        const QList<AssetResource> resources = library->resources(a);
        return std::any_of(resources.cbegin(), resources.cend(),
                           [](const AssetResource& r) { return r.availability == ResourceAvailability::cloud; });
    }));
}

TEST_F(DemoLibraryTest, HoldsNestedFoldersAndASharedAlbum)
{
    const FetchResult<LibraryCollection> topLevel = library->fetchTopLevelUserCollections();
    bool nestedFolder = false;
    for (const LibraryCollection& collection : topLevel.objects(0, topLevel.count())) {
        // Albums are passed over; only a folder directly inside a top-level folder counts as
        // nested.
        if (!collection.isCollectionList())
            continue;
        const FetchResult<LibraryCollection> children = library->fetchCollections(collection);
        for (const LibraryCollection& child : children.objects(0, children.count()))
            nestedFolder = nestedFolder || child.isCollectionList();
    }
    EXPECT_TRUE(nestedFolder);

    const FetchResult<LibraryCollection> shared
        = library->fetchAssetCollections(AssetCollectionType::album, AssetCollectionSubtype::albumCloudShared);
    // Checked fatally, because object(0) below needs the album to be there.
    ASSERT_EQ(shared.count(), 1);
    EXPECT_GT(library->fetchAssets(shared.object(0)).count(), 0);
}

} // namespace
} // namespace lv
