#pragma once

#include "assetexportjobfixture.h"
#include "automaticruncontext.h"

#include "support/filetree.h"
#include "support/marchaprillibrary.h"

namespace lv::test {

// The export manager with every real part (stores, destination manager, photo
// library manager, pipeline) over the March and April library.
class ExportEndToEndTest : public AssetExportJobFixture, protected MarchAprilLibrary {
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
        fill(library.builder);
    }

    QString addAsset(const Spec& spec) { return library.builder.add(spec); }

    // Until every preparation and job has ended and the stores have saved.
    // Also until the jobs a stopped run cancelled, those started while an earlier commit waited among them, have ended.
    void waitUntilIdle()
    {
        ASSERT_TRUE(detail::spinUntil(
            [this] {
                return !ledgerOf(manager()).holdsRunActivity() && !manager().queueCoordinator().isWindingDown();
            },
            QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
        run(store->flushRecords());
        run(collections->flushRecords());
        settle();
    }
    // A cancelled job ends after its run: until it has left the pipeline.
    void waitForCancelledJob()
    {
        ASSERT_TRUE(detail::spinUntil([] { return logged(u"Export cancelled for id: "_qs); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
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
};

} // namespace lv::test
