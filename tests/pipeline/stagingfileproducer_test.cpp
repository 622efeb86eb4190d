/*
 * Runs StagingFileProducer::produce against a temporary backup folder and checks the staged bytes,
 * the resulting error, the log and the folders refreshed. request() builds a plain job and reuse()
 * one that copies a file already in the backup; produce() runs either and flattens the outcome to
 * a string that tables of cases can compare. Writer, renderer and converter are scripted, while
 * copies pass through a fake service layered over the real one, so paths and links are resolved on
 * a real disk. The cases of one table share the fixture's objects, so the loops reset what an
 * earlier case left behind.
 */
#include "pipeline/stagingfileproducer.h"

#include "persistence/files/destinationio.h"
#include "persistence/files/productionfileioservice.h"
#include "pipeline/assetresourcewriter.h"
#include "pipeline/imageconverter.h"
#include "pipeline/mediarenderer.h"
#include "platform/core/error.h"
#include "platform/core/logger.h"
#include "support/asynctest.h"
#include "support/fakefileioservice.h"
#include "support/rootidentityaccess.h"
#include "scriptedproduction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <deque>

namespace lv {
namespace {

using test::FakeFileIOService;
using Operation = FakeFileIOService::Operation;
using namespace test;

// The domain reads "PhotoLibrary" in the strings produce() returns, so library(3169) is expected
// back as "PhotoLibrary:3169".
Error library(qint64 code)
{
    return Error(QString::fromLatin1(kPhotoLibraryErrorDomain), code, QStringLiteral("library failure"));
}

// Copies as the real service does, or fails with a read error after part of the file was written.
class PartwayCopyFileIO : public ProductionFileIOService {
public:
    void copyItemBeneath(const QString& root, const QString& relativePath, const QString& target,
                         const std::function<bool()>& shouldStop) const override
    {
        if (!failsPartway)
            return ProductionFileIOService::copyItemBeneath(root, relativePath, target, shouldStop);
        // Bytes must be on disk before the throw. With an error alone, a test could not tell
        // whether the leftover copy is cleared before the library writes to the same path.
        writeFile(target, "part of the file");
        throw Error::posix(EIO, {}, target);
    }
    // False at first, so tests that leave it alone get the real copy.
    std::atomic<bool> failsPartway = false;
};

class StagingFileProducerTest : public ::testing::Test {
protected:
    // Lays out one genuine file below the root and two links that lead from the root to a folder
    // beside it.
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        for (const char* folder : {"backup/2024/05", "backup/Collections/Favorites", "outside"})
            ASSERT_TRUE(QDir().mkpath(m_temporary.filePath(QString::fromLatin1(folder))));
        // These are 12 bytes, which is the library size reuse() assumes by default. Changing the
        // text means changing that default too.
        writeFile(root + QStringLiteral("/2024/05/IMG_0001.HEIC"), "reused bytes");
        writeFile(m_temporary.filePath(QStringLiteral("outside/IMG_0001.HEIC")), "outside bytes");
        // The first link stands for a folder, the second for a file. A copy that followed either
        // would stage "outside bytes".
        ASSERT_TRUE(QFile::link(m_temporary.filePath(QStringLiteral("outside")), root + QStringLiteral("/2024/06")));
        ASSERT_TRUE(QFile::link(m_temporary.filePath(QStringLiteral("outside/IMG_0001.HEIC")),
                                root + QStringLiteral("/2024/05/link.HEIC")));
        // The recent entries are reached through static calls and outlive a fixture, so a message
        // from an earlier test could otherwise satisfy logged().
        Logger::clearRecentEntries();
    }

    StagingFileProducer::Request request(EditedProducer source) const
    {
        StagingFileProducer::Request request;
        request.source = std::move(source);
        request.stagingFile = staging;
        // The trailing slash is deliberate input: the refreshed folder is expected back as
        // "Collections/Favorites", without it.
        request.relativeFolder = QStringLiteral("Collections/Favorites/");
        request.assetId = QStringLiteral("ASSET-1");
        request.variant = ExportVariant::edited;
        // The directories object counts refreshes, which is how tests see whether a missing folder
        // led to one.
        request.context = {root, QStringLiteral("DEST-1"), 1, io, directories};
        return request;
    }
    // The library's resource has the size of the file reused.
    StagingFileProducer::Request reuse(const char* relativePath, std::optional<qint64> librarySize = 12) const
    {
        // The shared resource claims 10,000,000 bytes, which would not match the 12-byte file, so
        // a copy of it gets its own size. An empty librarySize means the library gives none.
        ResourceDescriptor reusedResource = resource;
        reusedResource.fileSize = librarySize;
        StagingFileProducer::Request reused = request(EditedProducer::resource(reusedResource));
        reused.reuse = StagingFileProducer::ReuseSource {QString::fromLatin1(relativePath)};
        return reused;
    }
    // "" on success, else the error as "domain:code".
    QString produce(StagingFileProducer::Request request)
    {
        // Built afresh for each call from the shared scripted parts, so tests change those parts
        // beforehand and read them afterwards.
        const StagingFileProducer producer(writer, renderer, converter, fileSystem);
        try {
            // Blocks until the asynchronous work has ended, so files and counters are final when
            // produce() returns.
            test::run(producer.produce(steps, std::move(request)));
        } catch (const CancellationError&) {
            // Has no colon, so it cannot be mistaken for a "domain:code" result.
            return QStringLiteral("cancelled");
        } catch (const Error& error) {
            return error.domain() + u':' + QString::number(error.code());
        }
        return {};
    }
    // Matches any part of any recent message. Tests that expect a message to be absent depend on
    // the log having been cleared first.
    static bool logged(const char* text)
    {
        const QList<LogEntry> entries = Logger::recentEntries();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const LogEntry& entry) { return entry.message.contains(QString::fromUtf8(text)); });
    }
    // Gives a POSIX error the same form as produce() does, so posix(EIO) can be compared with its
    // result directly.
    static QString posix(int code) { return QStringLiteral("POSIX:%1").arg(code); }

private:
    // Members are initialised in the order they are declared, and root, staging and directories
    // are built from this one, so it has to stay above them.
    QTemporaryDir m_temporary;

protected:
    const QString root = m_temporary.filePath(QStringLiteral("backup"));
    // Lies in the folder that request() names as relativeFolder; the two must be changed together.
    const QString staging =
        root + QStringLiteral("/Collections/Favorites/.lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp");
    // The library's original goes here during a conversion, next to the staging file, which is
    // kept for the JPEG.
    const QString heicSource = staging + QStringLiteral(".heic-source");
    const ResourceDescriptor resource {AssetResourceType::photo, QStringLiteral("IMG_0001.HEIC"), 10'000'000, {}};
    // Held separately from the fake that wraps it, so a test can switch on the partial failure
    // underneath.
    const std::shared_ptr<PartwayCopyFileIO> copies = std::make_shared<PartwayCopyFileIO>();
    // Failures set here hit the operation itself; without one, the copy reaches the service above.
    const std::shared_ptr<FakeFileIOService> fileSystem = std::make_shared<FakeFileIOService>(copies);
    const std::shared_ptr<RefreshCountingAccess> directories = std::make_shared<RefreshCountingAccess>(root);
    const std::shared_ptr<DestinationIO> io = std::make_shared<DestinationIO>(QStringLiteral("producer-test-io"));
    const std::shared_ptr<ScriptedWriter> writer = std::make_shared<ScriptedWriter>();
    const std::shared_ptr<ScriptedRenderer> renderer = std::make_shared<ScriptedRenderer>();
    const std::shared_ptr<ScriptedConverter> converter = std::make_shared<ScriptedConverter>();
    CountingSteps steps;
};

TEST_F(StagingFileProducerTest, AReuseCopyTakesTheFileFromBelowTheRoot)
{
    EXPECT_EQ(produce(reuse("2024/05/IMG_0001.HEIC")), QString());
    EXPECT_EQ(readFile(staging), "reused bytes");
    // No destination recorded means the library's writer was not asked for anything.
    EXPECT_TRUE(writer->script.destinations.isEmpty());
    EXPECT_EQ(steps.stagesBegun, 1);
    EXPECT_EQ(steps.stagesEnded, 1);
}

// A damaged or stale file is never spread to another placement.
TEST_F(StagingFileProducerTest, AReuseCopyOfAnotherSizeThanTheLibrarysIsReplacedByTheLibrarysBytes)
{
    // The file holds 12 bytes. A library size of 12 accepts the copy, 3000 rejects it, and with no
    // size there is nothing to compare, so the copy stands.
    const struct {
        const char* name;
        std::optional<qint64> librarySize;
        QByteArray staged;
    } cases[] = {
        {"the same size", 12, "reused bytes"},
        {"a truncated file", 3000, "library bytes"},
        {"no size from the library", std::nullopt, "reused bytes"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // The bytes of the previous case would otherwise still be there to be read or copied over.
        QFile::remove(staging);
        writer->script.destinations.clear();
        Logger::clearRecentEntries();
        EXPECT_EQ(produce(reuse("2024/05/IMG_0001.HEIC", entry.librarySize)), QString());
        EXPECT_EQ(readFile(staging), entry.staged);
        // The expected bytes also decide the other two checks: only "library bytes" calls for a
        // write by the library and a log entry.
        const bool fellBack = entry.staged == "library bytes";
        EXPECT_EQ(writer->script.destinations, fellBack ? QStringList{staging} : QStringList{});
        EXPECT_EQ(logged("copying from the photo library"), fellBack);
    }
}

TEST_F(StagingFileProducerTest, AnUnreadableReuseSourceFallsBackToTheLibraryWithoutReadingOutside)
{
    // The first three paths leave the root, by a link or by "..", and the last two fail on a file
    // that exists. Only the vanished source expects the target folder to be refreshed before the
    // library takes over.
    const struct {
        const char* name;
        const char* relativePath;
        std::optional<Error> injected;
        QStringList refreshed;
        bool failsPartway = false;
    } cases[] = {
        {"a linked file", "2024/05/link.HEIC", std::nullopt, {}},
        {"a linked folder", "2024/06/IMG_0001.HEIC", std::nullopt, {}},
        {"a way out", "../outside/IMG_0001.HEIC", std::nullopt, {}},
        {"a vanished source", "2024/05/IMG_0002.HEIC", std::nullopt, {QStringLiteral("Collections/Favorites")}},
        {"no permission", "2024/05/IMG_0001.HEIC", Error::posix(EACCES), {}},
        {"a read error partway", "2024/05/IMG_0001.HEIC", std::nullopt, {}, true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(staging);
        directories->refreshed.clear();
        writer->script.destinations.clear();
        writer->script.startedOverAFile.clear();
        Logger::clearRecentEntries();
        // The count of 1 limits the failure to a single copy, so it does not carry over into the
        // next case.
        if (entry.injected)
            fileSystem->setFailure(Operation::copyItemBeneath, *entry.injected, 1);
        // Assigned on every pass, not just when true, so the switch cannot stay on for a later
        // case.
        copies->failsPartway = entry.failsPartway;

        EXPECT_EQ(produce(reuse(entry.relativePath)), QString());
        // Also proves that no link was followed, since that would have left "outside bytes" here.
        EXPECT_EQ(readFile(staging), "library bytes");
        EXPECT_EQ(writer->script.destinations, QStringList {staging});
        // The partial copy must be gone before the writer starts, which the case with a read error
        // partway puts to the test.
        EXPECT_EQ(writer->script.startedOverAFile, QStringList()) << "the library wrote over a partial copy";
        EXPECT_EQ(directories->refreshed, entry.refreshed);
        EXPECT_TRUE(logged("falling back to the photo library"));
    }
}

TEST_F(StagingFileProducerTest, AnotherCopyErrorFailsTheVersion)
{
    // Unlike EACCES or EIO on the source, a full disk is passed on as it is, and the library is
    // not asked to write the same photo.
    fileSystem->setFailure(Operation::copyItemBeneath, Error::posix(ENOSPC));
    EXPECT_EQ(produce(reuse("2024/05/IMG_0001.HEIC")), posix(ENOSPC));
    EXPECT_TRUE(writer->script.destinations.isEmpty());
}

TEST_F(StagingFileProducerTest, AMissingFolderIsRefreshedOnceBeforeTheOnlyRetry)
{
    // Each write takes the next failure, and once they run out it succeeds. One ENOENT thus gives
    // a failed write and a good one, two give a failure after the only retry, and EIO is not
    // retried at all.
    const struct {
        const char* name;
        std::deque<std::optional<Error>> failures;
        QString result;
        int writes;
    } cases[] = {
        {"missing once", {Error::posix(ENOENT)}, {}, 2},
        {"missing twice", {Error::posix(ENOENT), Error::posix(ENOENT)}, posix(ENOENT), 2},
        {"another error", {Error::posix(EIO)}, posix(EIO), 1},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(staging);
        directories->refreshed.clear();
        // A new script drops both the recorded destinations and any failures left over, so the
        // counts below start from zero.
        writer->script = Script();
        writer->script.failures = entry.failures;
        EXPECT_EQ(produce(request(EditedProducer::resource(resource))), entry.result);
        EXPECT_EQ(writer->script.destinations.size(), entry.writes);
        // A refresh comes between two writes: 2 writes mean 1 refresh, 1 write means none.
        EXPECT_EQ(directories->refreshed.size(), entry.writes - 1);
    }
}

TEST_F(StagingFileProducerTest, TheLibrarysInternalErrorIsAFullDiskOnlyWhenTheResourceDoesNotFit)
{
    // The library reports the same error each time. 10,000,000 bytes do not fit in 5,000,000, so
    // that becomes ENOSPC; they fit in 50,000,000, so the error stays. With no size known, even
    // 5,000,000 free bytes prove nothing and it stays as well.
    const struct {
        std::optional<qint64> resourceSize;
        qint64 available;
        QString result;
    } cases[] = {
        {10'000'000, 5'000'000, posix(ENOSPC)},
        {10'000'000, 50'000'000, QStringLiteral("PhotoLibrary:-1")},
        {std::nullopt, 5'000'000, QStringLiteral("PhotoLibrary:-1")},
    };
    for (const auto& entry : cases) {
        QFile::remove(staging);
        fileSystem->setAvailableCapacity(entry.available);
        // Set again for every case, because a write uses up its entry.
        writer->script.failures = {library(-1)};
        ResourceDescriptor sized = resource;
        sized.fileSize = entry.resourceSize;
        EXPECT_EQ(produce(request(EditedProducer::resource(sized))), entry.result);
    }
}

TEST_F(StagingFileProducerTest, AConversionReadsItsSideFileAndAlwaysRemovesIt)
{
    const Error undecodable(QStringLiteral("Export"), 10, QStringLiteral("Could not decode image at .lumvale-1.tmp"));
    // Library failures come through unchanged. A failed conversion of the edit turns into
    // Export:9, while the unedited photo keeps the converter's own domain and code. ENOSPC keeps
    // its identity even for the edit, since it concerns the disk and not the picture.
    const struct {
        const char* name;
        // The library's unedited photo, or its edit.
        AssetResourceType source;
        std::optional<Error> writeFailure;
        std::optional<Error> convertFailure;
        QString result;
    } cases[] = {
        {"converted", AssetResourceType::fullSizePhoto, std::nullopt, std::nullopt, {}},
        {"offline", AssetResourceType::fullSizePhoto, library(3169), std::nullopt, QStringLiteral("PhotoLibrary:3169")},
        {"library internal error", AssetResourceType::fullSizePhoto, library(-1), std::nullopt,
         QStringLiteral("PhotoLibrary:-1")},
        {"undecodable edit", AssetResourceType::fullSizePhoto, std::nullopt, undecodable, QStringLiteral("Export:9")},
        {"undecodable photo", AssetResourceType::photo, std::nullopt, undecodable, QStringLiteral("Export:10")},
        {"photo not encoded", AssetResourceType::photo, std::nullopt, Error(QStringLiteral("Media"), 4, {}),
         QStringLiteral("Media:4")},
        {"full destination", AssetResourceType::fullSizePhoto, std::nullopt, Error::posix(ENOSPC), posix(ENOSPC)},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(staging);
        Logger::clearRecentEntries();
        // With no free space known, the internal error of this 10,000,000-byte resource cannot be
        // taken for a full disk and must stay PhotoLibrary:-1.
        fileSystem->setAvailableCapacity(std::nullopt);
        // An empty entry in the script lets that write succeed, so the case goes on to the
        // converter.
        writer->script.failures = {entry.writeFailure};
        converter->failure = entry.convertFailure;
        ResourceDescriptor source = resource;
        source.type = entry.source;
        const ConvertHEICRequest conversion {QStringLiteral("ASSET-1"), source, QStringLiteral("IMG_0001.JPG")};
        EXPECT_EQ(produce(request(EditedProducer::convertHEIC(conversion))), entry.result);
        // Checked after success and after each kind of failure, as the side file has no use once
        // the conversion is over.
        EXPECT_FALSE(QFile::exists(heicSource));
        // A log entry is due when the converter failed for a reason other than the disk. Offline
        // has no converter failure and the full destination ends in POSIX, so neither is logged.
        EXPECT_EQ(logged("HEIC→JPEG conversion failed"), entry.convertFailure && !entry.result.startsWith(u"POSIX"));
        if (entry.result.isEmpty()) {
            // The text shows that the converter was given what the library had written to the side
            // file.
            EXPECT_EQ(readFile(staging), "jpeg of library bytes");
        }
    }
}

// The photo is named as the library names it, never by our hidden side file.
TEST_F(StagingFileProducerTest, AnUndecodableUneditedPhotoIsReportedByItsName)
{
    converter->failure = Error(QStringLiteral("Export"), 10, QStringLiteral("Could not decode image at .lumvale-1.tmp"));
    const ConvertHEICRequest conversion {QStringLiteral("ASSET-1"), resource, QStringLiteral("IMG_0001.JPG")};
    // Calls the producer directly, because the fixture's produce() keeps just domain and code and
    // would lose the description.
    const StagingFileProducer producer(writer, renderer, converter, fileSystem);
    try {
        test::run(producer.produce(steps, request(EditedProducer::convertHEIC(conversion))));
        FAIL() << "converted";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Could not decode image at IMG_0001.HEIC"));
    }
}

TEST_F(StagingFileProducerTest, ACancelledConversionIsCancellationAndLogsNothing)
{
    converter->failure = Error(QStringLiteral("Export"), 10, QStringLiteral("Could not decode"));
    // The work goes stale while the converter runs, and the converter then fails as well.
    // Cancellation has to win over that failure.
    converter->onConvert = [this] { steps.stale = true; };
    EXPECT_EQ(produce(request(EditedProducer::convertHEIC({QStringLiteral("ASSET-1"), resource, {}}))),
              QStringLiteral("cancelled"));
    EXPECT_FALSE(QFile::exists(heicSource));
    EXPECT_FALSE(logged("conversion failed"));
}

TEST_F(StagingFileProducerTest, ARenderRetriesAMissingFolderAndKeepsPassingFailures)
{
    const MediaRenderRequest render {QStringLiteral("ASSET-1"), QStringLiteral("IMG_0002.MOV"), QStringLiteral("mov")};
    // A missing folder is overcome by the retry and a library failure keeps its code, while a
    // stream that cannot be rendered becomes Export:9, as an undecodable edit does.
    const struct {
        const char* name;
        std::deque<std::optional<Error>> failures;
        QString result;
    } cases[] = {
        {"missing folder once", {Error::posix(ENOENT)}, {}},
        {"offline", {library(3169)}, QStringLiteral("PhotoLibrary:3169")},
        {"bad stream", {Error(QStringLiteral("Media"), 4, QStringLiteral("bad stream"))}, QStringLiteral("Export:9")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        QFile::remove(staging);
        renderer->script.failures = entry.failures;
        EXPECT_EQ(produce(request(EditedProducer::render(render))), entry.result);
    }
    // The log is not cleared between these cases, so this asks for one matching entry from the
    // whole loop. The variant comes from request().
    EXPECT_TRUE(logged("Render failed for id: ASSET-1 variant: edited"));
}

} // namespace
} // namespace lv
