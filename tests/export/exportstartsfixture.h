#pragma once

#include "photolibrary/photolibraryfixture.h"
#include "scopefailinglibrary.h"
#include "storebackedmanager.h"

#include "support/rootidentityaccess.h"

#include <QDateTime>

#include <algorithm>

namespace lv::test {

// A destination folder on disk, checked by its root identity.
class FolderDestination : public FakeExportDestination {
public:
    explicit FolderDestination(const QString& root)
    {
        folder = root;
        QDir().mkpath(root);
    }
    std::shared_ptr<ExportDirectoryResolving> directoryAccess(qint64) override
    {
        return std::make_shared<RootIdentityAccess>(*folder);
    }
};

// The manager's cache control, counting the drops between the items of a bulk start.
class CountingAssetCache : public AssetCacheControlling {
public:
    void clearAssetCache() override
    {
        ++clears;
        if (onClear)
            onClear();
    }
    int clears = 0;
    std::function<void()> onClear;
};

// The export manager over both real stores (configured and ready), the real photo
// library manager over a LibraryBuilder catalog, and a per-asset job that only
// records what it was asked to export. Time on the stores' manual clock.
class ExportStartsTest : public StoreBackedManagerTest {
public:
    using StoreBackedManagerTest::import;
    using StoreBackedManagerTest::jobs;
    using StoreBackedManagerTest::manager;

    void SetUp() override
    {
        StoreBackedManagerTest::SetUp();
        Logger::setPrivateLoggingEnabled(true);
        configureAndSettle(u"D1"_qs);
        configureCollections(u"D1"_qs);
        makeManager(&service, &destination, &assetCache);
    }

    void TearDown() override
    {
        Logger::setPrivateLoggingEnabled(false);
        // Before the library and the cache control it points to.
        manager.reset();
        settle();
        StoreBackedManagerTest::TearDown();
    }

    static Date at(int year, int month, int day = 15)
    {
        return Date::fromQDateTime(QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC));
    }
    QString addPhoto(int year, int month, bool favorite = false)
    {
        LibraryBuilder::AssetSpec spec;
        spec.creationDate = at(year, month);
        spec.favorite = favorite;
        return library.builder.add(spec);
    }
    QString addAlbum(const QString& title, const QStringList& assets,
                     const std::optional<QString>& folder = std::nullopt)
    {
        const QString album = library.builder.writer().createAlbum(title, folder);
        library.builder.writer().addToAlbum(album, assets);
        return album;
    }
    QString addSharedAlbum(const QString& title, const QStringList& assets)
    {
        const QString album = library.builder.writer().createSharedAlbum(title);
        library.builder.writer().addToAlbum(album, assets);
        return album;
    }
    // Records the asset's original as exported in March 2024's month.
    void markExported(const QString& assetId, int year = 2024, int month = 3)
    {
        const QString filename = QString(assetId).replace(u'/', u'_') + u".JPG"_qs;
        upsert(record(assetId, year, month, {{ExportVariant::original, variantRecord(filename)}}));
    }
    // Each store configured for this destination, or for none.
    void configureTimeline(const std::optional<QString>& id) { configureAndSettle(id); }
    void configureCollectionStore(const std::optional<QString>& id) { configureCollections(id); }
    // What the per-asset job leaves in the timeline history for a month's job.
    void recordExported(const ExportJob& job)
    {
        const std::optional<ExportPlacement::YearMonth> month = job.placement.timelineYearMonth();
        ASSERT_TRUE(month);
        markExported(job.assetLocalIdentifier, month->year, month->month);
    }
    // Access reads as restricted while the library folder is away.
    void withdrawConsent()
    {
        library.hideLibraryFolder();
        library.manager.refreshAuthorizationStatus();
    }
    void restoreConsent()
    {
        library.restoreLibraryFolder();
        library.manager.refreshAuthorizationStatus();
    }

    // Until every preparation and job has ended; the saves run on the stores' queues.
    void waitUntilIdle()
    {
        ASSERT_TRUE(detail::spinUntil([this] { return !ledgerOf(manager).holdsRunActivity(); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }

    // The placements whose scans enqueued something, in scan order.
    static QStringList scannedCollectionPaths()
    {
        QStringList paths;
        const QString prefix = u"Enqueued "_qs;
        for (const LogEntry& entry : Logger::recentEntries()) {
            const qsizetype to = entry.message.indexOf(u" assets for export to "_qs);
            if (entry.message.startsWith(prefix) && to > 0)
                paths << entry.message.mid(to + 22);
        }
        return paths;
    }
    static QStringList exportErrors()
    {
        QStringList lines;
        for (const LogEntry& entry : Logger::recentEntries()) {
            if (entry.category == u"Export" && entry.level == LogLevel::error)
                lines << entry.message;
        }
        return lines;
    }
    // Nothing exported, shown or logged as a failure.
    void expectEndedQuietly() const
    {
        EXPECT_TRUE(jobs.exported.isEmpty());
        EXPECT_EQ(manager->progressState().manualSummary(), std::nullopt);
        EXPECT_EQ(manager->progressState().emptyRunMessage(), std::nullopt);
        EXPECT_TRUE(exportErrors().isEmpty());
    }
    std::optional<QString> summaryMessage() const
    {
        const std::optional<ManualExportSummary>& summary = manager->progressState().manualSummary();
        return summary ? summary->failureMessage : std::nullopt;
    }

    ManagerFixture library;
    ScopeFailingLibrary service{library.manager};
    CountingAssetCache assetCache;
    // Empty: every recorded file counts as missing from it.
    FolderDestination destination{root.path() + u"/backup"_qs};
};

} // namespace lv::test
