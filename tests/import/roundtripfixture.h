/*
 * Exports a library through the export manager and offers two views of the result: what the stored
 * history says, and what scanning and matching the destination finds. Timeline files from both
 * views become a Found map keyed by path below the root, and collection folders become import
 * batches that describe() turns into text. The two expectEvery methods put the steps together:
 * apply the file dates, read both views, compare them as text. The dates must be applied after the
 * export and before the scan, since the fake file service only notes them.
 */
#pragma once

#include "export/exportendtoendfixture.h"

#include "import/backupscanner.h"
#include "import/collectionbackupplanner.h"
#include "persistence/reconciliation/productionbackupdirectoryreader.h"
#include "support/mediafixtures.h"

#include <map>

namespace lv::test {

// Exports through the real export manager, then reads the destination back.
class ImportRoundTripTest : public ExportEndToEndTest {
protected:
    using Found = std::map<QString, std::pair<QString, QString>>;

    // An asset of one June day whose resources are the given files.
    QString addJune(int day, const QList<NewResource>& resources, quint32 subtypes = 0)
    {
        // Noon UTC falls on the same calendar day in zones from UTC-12 to UTC+11. Pixel size and
        // type are fixed whatever files are passed, so an edit of 48 x 36 still belongs to an
        // asset that states 40 x 30.
        NewAsset asset;
        asset.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 6, day), QTime(12, 0), Qt::UTC));
        asset.pixelWidth = 40;
        asset.pixelHeight = 30;
        asset.mediaSubtypes = subtypes;
        asset.uniformTypeIdentifier = u"public.heic"_qs;
        asset.resources = resources;
        return library.builder.writer().addAsset(asset);
    }
    // A HEIC or JPEG of its own bytes.
    QString picture(const QString& name, QSize size)
    {
        // The case of the extension matters here, unlike in resource(): only a name ending in
        // lower-case ".heic" gets HEIC bytes, any other gets a JPEG.
        const QString path = library.builder.scratchPath(name);
        if (name.endsWith(u".heic"_qs))
            MediaFixtures::writeHeic(path, size);
        else
            MediaFixtures::writeJpeg(path, size);
        return path;
    }
    // Typed by the name's extension, as the library types its resources.
    static NewResource resource(AssetResourceType type, const QString& path, const QString& name)
    {
        // Here `name` is the file name the library shows, not the one on disk, and its case is
        // ignored: "Still.HEIC" gives public.heic.
        const QString uti = name.endsWith(u".heic"_qs, Qt::CaseInsensitive) ? u"public.heic"_qs : u"public.jpeg"_qs;
        return {type, path, name, uti, ResourceAvailability::local};
    }

    // The exported files by their path below the root, with the asset and
    // variant their timeline records hold.
    Found recordedFiles()
    {
        // Two records that name the same path leave one entry, the later one, so the size of the
        // map counts paths.
        Found found;
        for (const ExportRecord& record : reloadedTimeline()) {
            for (auto variant = record.variants.cbegin(); variant != record.variants.cend(); ++variant) {
                // A variant that is not done, or has no filename, stands for no file that a scan
                // could find.
                if (variant->status != ExportStatus::done || !variant->filename)
                    continue;
                // Nothing is put between relPath and the rest, so relPath must bring its own final
                // slash. With "2024/06/", subfolder "videos" and filename "a.mov" the key is
                // "2024/06/videos/a.mov".
                const QString folder = record.relPath + (variant->subfolder ? *variant->subfolder + u'/' : QString());
                found[folder + *variant->filename] = {record.id, toRawValue(variant.key())};
            }
        }
        return found;
    }

    // The matches of a scan of the destination, keyed the same way.
    Found matchedFiles(BackupScanner::MatchResult& result)
    {
        // Never set, so the scan runs to its end.
        const BackupScanner::CancelFlag cancelled(false);
        const QList<BackupScanner::ScannedFile> files
            = BackupScanner::scanTimeline(destinationRoot, ProductionBackupDirectoryReader(), cancelled);
        // A new cache for each call, so no fingerprint from an earlier scan takes part in the
        // match.
        BackupScanner::FingerprintCache cache;
        result = run(BackupScanner::matchTimelineFiles(files, library.manager, &cache, [](const auto&) {}));
        Found found;
        // Only matched files enter the map; the ambiguous and unmatched ones stay in `result` for
        // the caller to check. For the root "/tmp/d", mid(7) turns "/tmp/d/x.jpg" into "x.jpg",
        // the same form recordedFiles() uses.
        for (const BackupScanner::MatchedExportFile& match : result.matched)
            found[match.file.url.mid(destinationRoot.size() + 1)] = {match.asset.id, toRawValue(match.variant)};
        return found;
    }

    // Each run is waited out before the next starts, so the three never overlap.
    void exportAllCollections()
    {
        manager().startExportFavorites();
        waitUntilIdle();
        manager().startExportAllAlbums();
        waitUntilIdle();
        manager().startExportAllSharedAlbums();
        waitUntilIdle();
    }

    // The fake file service notes the dates the exporter gives the files; they
    // go on the files as the production service would set them.
    void applyFileDates()
    {
        const ProductionFileIOService production;
        // A file for which the fake service noted no date keeps the one it has. Files exported
        // after this call need another call.
        for (const QString& path : namesIn(destinationFiles())) {
            if (const std::optional<Date> date = fileSystem->timestampSet(destinationRoot + u'/' + path))
                production.setTimestamps(destinationRoot + u'/' + path, *date);
        }
    }
    qsizetype destinationRootSize() const { return destinationRoot.size(); }

    // Paths rather than a count, so that a failed comparison with "" lists the files concerned.
    std::string names(const QList<BackupScanner::ScannedFile>& files) const
    {
        QStringList list;
        for (const BackupScanner::ScannedFile& file : files)
            list << file.url.mid(destinationRootSize() + 1);
        return list.join(u'\n').toStdString();
    }
    static std::string lines(const Found& found)
    {
        // Found is an ordered map, so the lines come out sorted by path and equal maps give equal
        // text.
        QStringList list;
        for (const auto& [path, match] : found)
            list << path + u' ' + match.first + u' ' + match.second;
        return list.join(u'\n').toStdString();
    }

    // The expected count guards against a comparison that holds only because both sides are empty.
    void expectEveryFileMatchedAsRecorded(qsizetype expectedFiles)
    {
        applyFileDates();
        const Found recorded = recordedFiles();
        BackupScanner::MatchResult result;
        const Found matched = matchedFiles(result);
        EXPECT_EQ(names(result.ambiguous), "");
        EXPECT_EQ(names(result.unmatched), "");
        EXPECT_EQ(lines(matched), lines(recorded));
        EXPECT_EQ(qsizetype(recorded.size()), expectedFiles);
    }

    // Each placement of the collection history with its done files, as
    // "id path: asset variant [videos/]name ...".
    static QStringList describe(const QList<CollectionImportBatch>& batches)
    {
        // A line reads like "id path: asset variant videos/a.mov, asset variant b.jpg". Dates and
        // other record fields are left out, so they play no part in a comparison.
        QStringList lines;
        for (const CollectionImportBatch& batch : batches) {
            QStringList files;
            for (auto asset = batch.records.cbegin(); asset != batch.records.cend(); ++asset) {
                for (auto variant = asset->cbegin(); variant != asset->cend(); ++variant) {
                    if (variant->status == ExportStatus::done) {
                        // Unlike recordedFiles(), a done variant without a filename is kept, with
                        // an empty name, and so shows up as a difference.
                        files << asset.key() + u' ' + toRawValue(variant.key()) + u' '
                                + (variant->subfolder ? *variant->subfolder + u'/' : QString())
                                + variant->filename.value_or(QString());
                    }
                }
            }
            // A placement with nothing done gets no line; the scan has no file from which to
            // rebuild it.
            if (files.isEmpty())
                continue;
            // Files are sorted within a line and lines among themselves, so the order of records
            // and batches does not count.
            files.sort();
            lines << batch.placement.id + u' ' + batch.placement.relativePath + u": "_qs + files.join(u", "_qs);
        }
        lines.sort();
        return lines;
    }

    // Flushes first so that pending records are stored before the history is loaded again. The
    // result has the shape of an import batch, which lets describe() render both sides.
    QList<CollectionImportBatch> recordedCollections()
    {
        run(collections->flushRecords());
        const CollectionExportRecordStore::Snapshot history = reloadedCollections(u"D1"_qs);
        QList<CollectionImportBatch> batches;
        for (const ExportPlacement& placement : history.placements) {
            CollectionImportBatch batch{placement, {}};
            // A placement without records gives an empty container here and so a batch with no
            // records.
            const auto bodies = history.records.value(placement.id);
            for (auto body = bodies.cbegin(); body != bodies.cend(); ++body)
                batch.records.insert(body.key(), body->variantRecords());
            batches.append(batch);
        }
        return batches;
    }

    // The destination's collection folders read back into an empty history.
    QList<CollectionImportBatch> importedCollections(CollectionPlan& plan)
    {
        // The whole collection tree is offered for matching, with a new fingerprint cache and a
        // callback that always answers true. `plan` is handed back so that the caller can also
        // check the folders that were not recognized.
        const BackupScanner::CancelFlag cancelled(false);
        const ScannedCollections scanned
            = BackupScanner::scanCollections(destinationRoot, ProductionBackupDirectoryReader(), cancelled);
        const QList<PhotoCollectionDescriptor> tree = run(library.manager.loadCollectionTree());
        BackupScanner::FingerprintCache cache;
        plan = run(BackupScanner::matchCollectionFiles(scanned, tree, {}, library.manager, cache,
                                                       [] { return true; }, [](const auto&) {}));
        QList<CollectionImportBatch> batches;
        for (const CollectionAdoption& adoption : plan.adoptions)
            batches.append(CollectionBackupPlanner::records(adoption, Date()));
        return batches;
    }

    // `expectedPlacements` counts the lines of describe(), that is, placements with at least one
    // done file, not all placements in the history.
    void expectEveryCollectionFolderAdopted(qsizetype expectedPlacements)
    {
        applyFileDates();
        const QStringList recorded = describe(recordedCollections());
        CollectionPlan plan;
        const QStringList imported = describe(importedCollections(plan));
        EXPECT_EQ(imported.join(u'\n').toStdString(), recorded.join(u'\n').toStdString());
        EXPECT_EQ(plan.unrecognizedFolders.join(u' ').toStdString(), "");
        EXPECT_EQ(recorded.size(), expectedPlacements);
    }
};

} // namespace lv::test
