/*
 * Checks when the manager reads, publishes and corrects its access status, and what it does when
 * the library is hidden, damaged or replaced by an override service. Access is changed on disk:
 * renaming the library folder makes the next status read come out as restricted, while the
 * published value stays until something reads it again. The tests therefore depend on the order of
 * start, hiding, refresh or activation, and the event loop pass made by test::settle. Invalidation
 * goes with a changed status, so the library revision serves as a count of such changes.
 */
#include "photolibrary/photolibraryerror.h"
#include "photolibrary/screenshotphotolibraryservice.h"
#include "photolibraryfixture.h"
#include "support/asynctest.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace lv {
namespace {

using test::ManagerFixture;

// Sets the test-host variable for the scope.
struct TestHostScope {
    TestHostScope() { qputenv(PhotoLibraryManager::kTestHostVariable, "1"); }
    // Runs at the end of the scope even when a check throws, so the variable does not leak into
    // later tests of the same process.
    ~TestHostScope() { qunsetenv(PhotoLibraryManager::kTestHostVariable); }
};

TEST(PhotoLibraryManagerStartTest, StartPublishesOnceAndNeverUnderTheTestHost)
{
    ManagerFixture fixture;
    {
        TestHostScope host;
        fixture.manager.start();
        EXPECT_FALSE(fixture.manager.hasStarted());
        EXPECT_FALSE(fixture.manager.isAuthorized());
        // Consent is stored in the defaults, so a status that was really read would be authorized.
        // Not determined shows that start returned before reading it.
        EXPECT_EQ(fixture.manager.authorizationStatus(), AuthorizationStatus::notDetermined);
    }
    QList<bool> published;
    const auto subscription = fixture.manager.isAuthorizedPublisher().sink([&](bool value) { published.append(value); });
    fixture.manager.start();
    EXPECT_TRUE(fixture.manager.hasStarted());
    EXPECT_EQ(fixture.manager.authorizationStatus(), AuthorizationStatus::authorized);
    EXPECT_EQ(fixture.manager.libraryRevision(), 0);

    // With the folder away, a second start that read the status again would get restricted. It
    // stays authorized until the activation below.
    fixture.hideLibraryFolder();
    fixture.manager.start();
    EXPECT_EQ(fixture.manager.authorizationStatus(), AuthorizationStatus::authorized);
    // The false is the current value, delivered on subscribing; the true comes from the first
    // start, and the second start adds nothing.
    EXPECT_EQ(published, (QList<bool>{false, true}));

    fixture.activation.notifyBecameActive();
    EXPECT_EQ(fixture.manager.authorizationStatus(), AuthorizationStatus::restricted);
}

TEST(PhotoLibraryManagerStartTest, AnUnreadableCatalogDoesNotStopTheStart)
{
    ManagerFixture fixture;
    // Opening first makes the damage show up in later reads rather than in the opening, so the
    // status stays authorized.
    ASSERT_TRUE(fixture.connection->library());
    fixture.corruptCatalog();
    fixture.manager.start();
    EXPECT_TRUE(fixture.manager.hasStarted());
    EXPECT_EQ(fixture.manager.authorizationStatus(), AuthorizationStatus::authorized);
}

TEST(PhotoLibraryManagerStartTest, AChangedStatusInvalidatesOnceBeforeItIsPublished)
{
    ManagerFixture fixture;
    fixture.manager.start();
    // Starts at -1, which no revision here equals, so a signal that is not sent cannot pass for
    // one sent at revision 0.
    qint64 revisionWhenPublished = -1;
    QObject::connect(&fixture.manager, &PhotoLibraryManager::isAuthorizedChanged,
                     [&] { revisionWhenPublished = fixture.manager.libraryRevision(); });
    fixture.manager.refreshAuthorizationStatus();
    EXPECT_EQ(fixture.manager.libraryRevision(), 0);

    fixture.hideLibraryFolder();
    fixture.manager.refreshAuthorizationStatus();
    // The signal already sees revision 1: the caches are invalidated first, so a view that reloads
    // on the signal does not get data from before the change.
    EXPECT_EQ(revisionWhenPublished, 1);
    EXPECT_EQ(fixture.manager.libraryRevision(), 1);
    EXPECT_FALSE(fixture.manager.isAuthorized());
    EXPECT_THROW(test::run(fixture.manager.assetCount(PhotoFetchScope::favorites())), PhotoLibraryError);
}

TEST(PhotoLibraryManagerStartTest, GuardsCorrectAStalePublishedStatus)
{
    ManagerFixture fixture;
    fixture.manager.start();
    fixture.hideLibraryFolder();
    // The guard reads the access itself instead of relying on the published value, so it throws at
    // once. The published status is corrected later, from the event loop, which is why it still
    // reads true until the settle.
    EXPECT_THROW(fixture.manager.fetchYearCounts(), PhotoLibraryError);
    EXPECT_TRUE(fixture.manager.isAuthorized());
    test::settle();
    EXPECT_FALSE(fixture.manager.isAuthorized());
    EXPECT_EQ(fixture.manager.libraryRevision(), 1);
}

TEST(PhotoLibraryManagerStartTest, StatusMapsToAccess)
{
    // Without stored consent the prompt's answer decides. In the last row the prompt would say
    // yes, but a stored refusal stands without asking.
    const struct {
        std::optional<bool> consent;
        bool promptAnswer;
        AuthorizationStatus status;
        bool authorized;
    } cases[] = {
        {std::nullopt, true, AuthorizationStatus::authorized, true},
        {std::nullopt, false, AuthorizationStatus::denied, false},
        {false, true, AuthorizationStatus::denied, false},
    };
    for (const auto& c : cases) {
        test::PhotoLibraryFixture library(c.consent, c.promptAnswer);
        PhotoLibraryManager manager(library.connection, nullptr);
        EXPECT_EQ(test::run(manager.requestAuthorization()), c.authorized);
        EXPECT_EQ(manager.authorizationStatus(), c.status);
        EXPECT_EQ(manager.isAuthorized(), c.authorized);
        EXPECT_EQ(manager.libraryRevision(), 0);
    }
}

TEST(PhotoLibraryManagerStartTest, ADamagedCatalogReadsAsRestrictedAndIsLoggedOnce)
{
    QTemporaryDir folder;
    QFile catalog(folder.filePath(QStringLiteral("catalog.sqlite")));
    ASSERT_TRUE(catalog.open(QIODevice::WriteOnly));
    // The file exists but is no database, so the failure lies in opening it and not in finding it.
    catalog.write("not a catalog");
    catalog.close();
    InMemoryUserDefaults defaults;
    defaults.setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
    auto connection = std::make_shared<PhotoLibraryConnection>(
        folder.path(), std::make_shared<PhotoLibraryAuthorization>(folder.path(), defaults,
                                                                   std::make_unique<test::ImmediatePrompt>(true)));
    // The recent entries are shared by the process, so those of earlier tests must go before
    // counting.
    Logger::clearRecentEntries();
    PhotoLibraryManager manager(connection, nullptr);
    manager.start();
    // Start, this refresh and the lookup below each meet the same damaged catalog, yet the failure
    // may be logged just once.
    manager.refreshAuthorizationStatus();
    EXPECT_EQ(manager.authorizationStatus(), AuthorizationStatus::restricted);
    EXPECT_FALSE(manager.asset(QStringLiteral("any")));
    int logged = 0;
    for (const LogEntry& entry : Logger::recentEntries())
        logged += entry.message.startsWith(QLatin1String("Could not open the photo library")) ? 1 : 0;
    EXPECT_EQ(logged, 1);
}

TEST(PhotoLibraryManagerConstructionTest, DecodedThumbnailCacheIsSizedFromPhysicalMemory)
{
    constexpr qint64 MiB = 1 << 20;
    // The expected cost is a 64th of the memory, held between 32 and 256 MiB, with 4 images for
    // each MiB. 1024 MiB would give 16 and is raised to 32; 8192 gives 128; 65536 would give 1024
    // and is cut to 256. The two values around 2 GiB also pass the limit of a signed 32-bit
    // number.
    const struct {
        qint64 memory;
        qint64 cost;
        qint64 count;
    } cases[] = {
        {1024 * MiB, 32 * MiB, 128},
        {2147483647, 32 * MiB, 128},
        {2147483648, 32 * MiB, 128},
        {8192 * MiB, 128 * MiB, 512},
        {16384 * MiB, 256 * MiB, 1024},
        {65536 * MiB, 256 * MiB, 1024},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoLibraryManager::decodedThumbnailCacheLimits(c.memory), std::pair(c.cost, c.count)) << c.memory;
}

TEST(PhotoLibraryManagerOverrideTest, OperationsGoToTheOverrideWhileTheLibraryIsDenied)
{
    auto screenshots = std::make_shared<ScreenshotPhotoLibraryService>();
    PhotoLibraryManager manager(screenshots);
    manager.start();
    // With an override there is no library to start, yet the manager counts as authorized.
    EXPECT_FALSE(manager.hasStarted());
    EXPECT_TRUE(manager.isAuthorized());
    EXPECT_EQ(manager.thumbnailReader(), screenshots->thumbnailReader());

    const PhotoFetchScope favorites = PhotoFetchScope::favorites();
    const qint64 expected = test::run(screenshots->assetCount(favorites));
    // Keeps the comparisons below from passing merely because both sides are 0.
    EXPECT_GT(expected, 0);
    EXPECT_EQ(test::run(manager.assetCount(favorites)), expected);
    // After the caches are emptied the count has to be fetched again, and it must still come from
    // the override.
    manager.invalidateCaches(std::nullopt, std::nullopt);
    EXPECT_EQ(test::run(manager.cachedAssetCount(favorites)), expected);
    EXPECT_TRUE(std::ranges::equal(test::run(manager.loadCollectionTree()), ScreenshotPhotoLibraryService::collectionTree()));
    EXPECT_EQ(manager.assetDetails(QStringLiteral("family-2"))->resources,
              screenshots->assetDetails(QStringLiteral("family-2"))->resources);
}

} // namespace
} // namespace lv
