/*
 * Exports a small library, forgets its history, imports the destination back and checks that the
 * rebuilt timeline and collection histories equal the ones the export recorded. It then starts six
 * kinds of export, one after the other, and expects each to end as an empty run with its own
 * notice and to leave the destination and staging folder as they were. The expected histories must
 * be read before the history is forgotten, and the snapshots of the files taken after the import,
 * because the later comparisons rest on them. The whole sequence runs once per LibraryCase.
 */
#include "importflowfixture.h"

#include <QDirIterator>

#include <sys/stat.h>

namespace lv::test {
namespace {

using Type = AssetResourceType;

// Each file and folder below `folder` with its size, inode and modification time.
std::string filesAsTheyStand(const QString& folder)
{
    QStringList lines;
    // Hidden and System bring in dot files and dangling links, so a leftover of either kind
    // changes the listing too.
    QDirIterator items(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (items.hasNext()) {
        const QString path = items.next();
        struct stat status {};
        // lstat describes a link itself rather than its target. An item that disappears between
        // listing and lstat is noted as gone, not dropped.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            lines << path + u" (gone)"_qs;
            continue;
        }
        // Inode and nanoseconds reveal a file that was replaced or rewritten with the same bytes.
        // The +1 skips the slash, so `folder` must not end in one.
        lines << u"%1 %2 %3 %4.%5"_qs.arg(path.mid(folder.size() + 1))
                     .arg(qint64(status.st_size))
                     .arg(quint64(status.st_ino))
                     .arg(qint64(status.st_mtim.tv_sec))
                     .arg(qint64(status.st_mtim.tv_nsec));
    }
    // The iterator promises no order; without the sort, two listings of the same tree could
    // differ.
    lines.sort();
    return lines.join(u'\n').toStdString();
}

// Whatever is not listed here counts as harmless, so a new operation that changes files must be
// added or the test will not notice it.
bool mutates(const FakeFileIOService::Call& call)
{
    using Operation = FakeFileIOService::Operation;
    switch (call.operation) {
    case Operation::moveItemExclusively:
    case Operation::removeItem:
    case Operation::copyItem:
    case Operation::copyItemBeneath:
    case Operation::replaceItem:
        return true;
    default:
        return false;
    }
}

// `name` becomes the last part of the test name, so it must be unique and hold only letters,
// digits and underscores.
struct LibraryCase {
    const char* name;
    ExportVersionSelection selection;
    bool heicToJpeg;
};

// The end-to-end library with two HEIC stills of June, one with an edit of its
// own size, exported whole; then imported into an empty history.
class ImportEndToEndTest : public ImportFlowTest, public testing::WithParamInterface<LibraryCase> {
protected:
    // The library and the settings must be complete before the first exportMonth, and
    // applyFileDates comes last because it walks the files already in the destination.
    void exportLibrary()
    {
        // The March edit gets a size of its own, so that "edited" tells it from its original.
        library.builder.writer().edit(
            edited, {resource(Type::fullSizePhoto, picture(u"march-edit.jpg"_qs, {48, 36}), u"FullSizeRender.jpg"_qs)});
        addJune(1, {resource(Type::photo, picture(u"still.heic"_qs, {40, 30}), u"Still.HEIC"_qs)});
        // The original is 40 x 30 and the edit 48 x 36, so pixel size alone tells the two apart.
        addJune(2, {resource(Type::photo, picture(u"retouched.heic"_qs, {40, 30}), u"Retouched.HEIC"_qs),
                    resource(Type::fullSizePhoto, picture(u"edit.heic"_qs, {48, 36}), u"FullSizeRender.HEIC"_qs)});
        manager().setVersionSelection(GetParam().selection);
        manager().setLivePhotosPairedExport(true);
        manager().setConvertHEICToJPEG(GetParam().heicToJpeg);
        exportMonth(2024, 3);
        exportMonth(2024, 4);
        exportMonth(2024, 6);
        exportAllCollections();
        applyFileDates();
    }
    // "operation path" of each call since the journal's `start` that changes the file system.
    std::string mutatingCallsSince(qsizetype start) const
    {
        // The operation appears as its enum number. An empty string means that nothing changed
        // since `start`, which is what the test compares with.
        QStringList calls;
        for (const FakeFileIOService::Call& call : fileSystem->journal().mid(start)) {
            if (mutates(call))
                calls << QString::number(int(call.operation)) + u' ' + call.path;
        }
        return calls.join(u'\n').toStdString();
    }
};

TEST_P(ImportEndToEndTest, AnImportIntoAnEmptyHistoryRecordsEveryFileAndNothingIsExportedAgain)
{
    exportLibrary();
    const std::string timeline = timelineHistory();
    // Counts distinct paths rather than assets: an asset exported as original and edit adds two.
    const qsizetype timelineFiles = qsizetype(recordedFiles().size());
    const std::string albums = collectionHistory();
    forgetHistory();

    importAndWait();
    // Has to be an ASSERT, since the lines below dereference the report.
    ASSERT_TRUE(report());
    EXPECT_EQ(failure(), std::nullopt);
    EXPECT_EQ(report()->matchedCount, timelineFiles);
    EXPECT_EQ(report()->totalScanned, timelineFiles);
    EXPECT_EQ(report()->ambiguousCount, 0);
    EXPECT_EQ(report()->unmatchedCount, 0);
    EXPECT_EQ(report()->unrecognizedCollectionFolders, QStringList());
    EXPECT_FALSE(report()->collectionsSkipped);
    // Keeps the next check from passing as 0 == 0 when no collection file was scanned.
    EXPECT_GT(report()->collectionFilesScanned, 0);
    EXPECT_EQ(report()->collectionMatchedCount, report()->collectionFilesScanned);
    EXPECT_EQ(timelineHistory(), timeline);
    EXPECT_EQ(collectionHistory(), albums);

    const std::string files = filesAsTheyStand(destinationRoot);
    const FileTree bytes = destinationFiles();
    const std::string staging = filesAsTheyStand(stagingJournalFolder);
    // The journal is not cleared but read from this length on, whereas the typed writes are
    // emptied; both then cover only the runs below.
    const qsizetype calls = fileSystem->journal().size();
    writer->typedWrites.clear();
    const QList<std::pair<std::function<void()>, QString>> starts{
        {[this] { manager().startExportAll(); }, u"Everything in this destination is already exported."_qs},
        {[this] { manager().startExportFavorites(); }, u"Favorites are already exported."_qs},
        {[this] { manager().startExportAlbum(trip); }, u"This album is already exported."_qs},
        {[this] { manager().startExportSharedAlbum(family); }, u"This shared album is already exported."_qs},
        {[this] { manager().startExportAllAlbums(); }, u"All albums in this destination are already exported."_qs},
        {[this] { manager().startExportAllSharedAlbums(); },
         u"All shared albums in this destination are already exported."_qs},
    };
    // `calls` stays the same for all six runs, so a change made by one run also fails the checks
    // of those after it. The first failing trace names the culprit.
    for (const auto& [start, notice] : starts) {
        SCOPED_TRACE(qPrintable(notice));
        start();
        waitUntilIdle();
        // The fallback turns a missing notice into a readable mismatch instead of reading an empty
        // optional.
        EXPECT_EQ(manager().progressState().emptyRunMessage().value_or(u"(none)"_qs).toStdString(),
                  notice.toStdString());
        EXPECT_TRUE(writer->typedWrites.isEmpty());
        EXPECT_EQ(mutatingCallsSince(calls), "");
    }
    EXPECT_EQ(filesAsTheyStand(destinationRoot), files);
    EXPECT_EQ(destinationFiles(), bytes);
    EXPECT_EQ(filesAsTheyStand(stagingJournalFolder), staging);
}

INSTANTIATE_TEST_SUITE_P(, ImportEndToEndTest,
                         testing::Values(LibraryCase{"EditedWithOriginals", ExportVersionSelection::editedWithOriginals,
                                                     false},
                                         LibraryCase{"Edited", ExportVersionSelection::edited, false},
                                         LibraryCase{"HeicToJpeg", ExportVersionSelection::editedWithOriginals, true}),
                         [](const testing::TestParamInfo<LibraryCase>& info) { return info.param.name; });

} // namespace
} // namespace lv::test
