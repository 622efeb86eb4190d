#pragma once

#include "assetexportjobfixture.h"
#include "automaticruncontext.h"

#include <QDateTime>
#include <QDirIterator>

#include <map>

namespace lv::test {

// Every regular file under a folder, by its path below it, with its bytes.
using FileTree = std::map<QString, QByteArray>;

inline FileTree fileTree(const QString& folder)
{
    FileTree tree;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        tree[path.mid(folder.size() + 1)] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    }
    return tree;
}

inline QStringList namesIn(const FileTree& tree)
{
    QStringList names;
    for (const auto& [path, bytes] : tree)
        names << path;
    return names;
}

// The export manager with every real part (stores, destination manager, photo
// library manager, pipeline) over a small library: in March 2024 a favourite
// photo, an edited photo, a Live Photo and a video; in April 2024 one photo.
// The favourite and the video are in the album "Trip" of the folder "Travel";
// the edited photo is in the shared album "Family".
class ExportEndToEndTest : public AssetExportJobFixture {
public:
    // For the steps of the tables' rows.
    using AssetExportJobFixture::destination;
    using AssetExportJobFixture::destinationRoot;
    using AssetExportJobFixture::fileSystem;
    using AssetExportJobFixture::manager;
    using AssetExportJobFixture::otherRoot;

    // Exported files taken from the destination behind the history's back.
    void removeFile(const QString& stem)
    {
        const QStringList names = entries(destinationRoot + u"/2024/03"_qs).filter(stem);
        ASSERT_EQ(names.size(), 1) << qPrintable(stem);
        ASSERT_TRUE(QFile::remove(destinationRoot + u"/2024/03/"_qs + names[0]));
    }
    void removeMarch() { ASSERT_TRUE(QDir(destinationRoot + u"/2024/03"_qs).removeRecursively()); }

protected:
    void SetUp() override
    {
        AssetExportJobFixture::SetUp();
        favorite = addAsset({.creationDate = march(1), .favorite = true, .stem = u"Favorite"_qs});
        edited = addAsset({.creationDate = march(2), .edited = true, .stem = u"Edited"_qs});
        live = addAsset({.creationDate = march(3), .livePhoto = true, .stem = u"Live"_qs});
        video = addAsset({.mediaType = AssetMediaType::video, .creationDate = march(4), .stem = u"Clip"_qs});
        april = addAsset({.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 4, 10), QTime(12, 0), Qt::UTC)),
                          .stem = u"Spring"_qs});
        LibraryWriter& writer = library.builder.writer();
        const QString travel = writer.createFolder(u"Travel"_qs);
        trip = writer.createAlbum(u"Trip"_qs, travel);
        writer.addToAlbum(trip, {favorite, video});
        family = writer.createSharedAlbum(u"Family"_qs);
        writer.addToAlbum(family, {edited});
    }

    static Date march(int day)
    {
        return Date::fromQDateTime(QDateTime(QDate(2024, 3, day), QTime(12, 0), Qt::UTC));
    }
    QString addAsset(const Spec& spec) { return library.builder.add(spec); }
    QStringList marchAssets() const { return {favorite, edited, live, video}; }

    // Until every preparation and job has ended and the stores have saved.
    void waitUntilIdle()
    {
        ASSERT_TRUE(detail::spinUntil([this] { return !ledgerOf(manager()).holdsRunActivity(); },
                                      QDeadlineTimer(std::chrono::seconds(20))));
        settle();
        run(store->flushRecords());
        run(collections->flushRecords());
        settle();
    }
    // A cancelled job ends after its run: until it has left the pipeline.
    void waitForCancelledJob()
    {
        ASSERT_TRUE(detail::spinUntil([] { return logged(u"Export cancelled for id: "_qs); },
                                      QDeadlineTimer(std::chrono::seconds(20))));
        settle();
    }
    void exportMonth(int year, int month)
    {
        manager().startExportMonth(year, month);
        waitUntilIdle();
    }
    std::optional<QString> summaryMessage()
    {
        const std::optional<ManualExportSummary>& summary = manager().progressState().manualSummary();
        return summary ? summary->failureMessage : std::nullopt;
    }
    qint64 summaryCount()
    {
        const std::optional<ManualExportSummary>& summary = manager().progressState().manualSummary();
        return summary ? summary->completedCount : -1;
    }

    // The exported files of the destination and the files of the record history.
    FileTree destinationFiles() const { return fileTree(destinationRoot); }
    FileTree recordFiles() const { return fileTree(recordsRoot); }

    // Each done variant of the reloaded timeline history names a file of its month
    // folder, and each file of the folder is named by one done variant.
    void expectOneFilePerDoneVariant(const QString& monthFolder, int expectedFiles)
    {
        QStringList recorded;
        for (const ExportRecord& record : reloadedTimeline()) {
            for (auto variant = record.variants.cbegin(); variant != record.variants.cend(); ++variant) {
                EXPECT_EQ(variant->status, ExportStatus::done) << qPrintable(record.id);
                if (record.relPath == monthFolder + u'/')
                    recorded << monthFolder + u'/' + variant->filename.value_or(u"(none)"_qs);
            }
        }
        recorded.sort();
        QStringList files;
        for (const QString& path : namesIn(destinationFiles())) {
            if (path.startsWith(monthFolder + u'/'))
                files << path;
        }
        EXPECT_EQ(files, recorded);
        EXPECT_EQ(files.size(), expectedFiles) << qPrintable(files.join(u' '));
        for (const QString& file : files)
            EXPECT_FALSE(file.contains(u" (1)"_qs)) << qPrintable(file);
    }

    QString favorite;
    QString edited;
    QString live;
    QString video;
    QString april;
    QString trip;
    QString family;
};

} // namespace lv::test
