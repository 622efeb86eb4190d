#include "pipeline/variantexporter.h"

#include "model/autoexport/autosyncfailurecategory.h"
#include "model/records/originalcompanionnames.h"
#include "persistence/files/exclusiverenamerefusals.h"
#include "persistence/files/filerenamer.h"
#include "platform/async/spawn.h"
#include "platform/core/logger.h"
#include "platform/fs/syscalls.h"
#include "support/mediafixtures.h"
#include "variantexporterfixture.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>

namespace lv::test {
namespace {

// The month is padded to two digits in the id and in the path: month(2020, 3) gives the id
// "timeline:2020-03", the name "2020/03" and the folder "2020/03/". Tests that raise the month per
// row give each row a target folder of its own.
ExportPlacement month(int year, int month)
{
    const QString name = QStringLiteral("%1/%2").arg(year).arg(month, 2, 10, QLatin1Char('0'));
    return {ExportPlacement::Kind::timeline,
            QStringLiteral("timeline:%1-%2").arg(year).arg(month, 2, 10, QLatin1Char('0')),
            name,
            std::nullopt,
            name + u'/',
            Date(700000000)};
}

// Searches the recent entries for a substring, so an entry written by an earlier row of a table
// matches as well. A test that needs the message from its current row has to clear the entries
// first.
bool logged(const QString& text)
{
    for (const LogEntry& entry : Logger::recentEntries()) {
        if (entry.category == u"VariantExporter" && entry.message.contains(text))
            return true;
    }
    return false;
}

// Comparing inodes before and after an export shows whether a file was left in place or replaced
// by another with equal bytes, which a comparison of contents could not tell.
ino_t inodeOf(const QString& path)
{
    struct stat status {};
    sys::statPath(path, false, status);
    return status.st_ino;
}

class VariantExporterTest : public VariantExporterFixture {
protected:
    // Both sides of a comparison are turned into Base64, so a mismatch prints as plain text
    // instead of binary image data. The expected bytes come from the builder's 8 by 6 JPEG, the
    // file the exported originals are compared with.
    QString jpegBytes() { return QString::fromLatin1(readFile(builder.jpegFile({8, 6})).toBase64()); }
    static QString base64(const QString& path) { return QString::fromLatin1(readFile(path).toBase64()); }

    void upsertAdmitted(const ExportRecord& record) { upsert(record); }
    // Adds an asset with an ordinary 8 by 6 original and a full-size edit. The availability
    // applies to the edit alone, and an undecodable edit is plain text under a HEIC name, so the
    // export can get its bytes but no image from them. Returns the new asset's id.
    QString editedHeic(ResourceAvailability availability, bool decodable)
    {
        const QString source = builder.scratchPath(u"edit.heic"_qs);
        if (decodable)
            MediaFixtures::writeHeic(source, {64, 48});
        else
            writeFile(source, "no image in here");
        NewAsset asset;
        asset.mediaType = AssetMediaType::image;
        asset.pixelWidth = 8;
        asset.pixelHeight = 6;
        asset.resources = {
            NewResource {AssetResourceType::photo, builder.jpegFile({8, 6}), u"IMG_0001.JPG"_qs, u"public.jpeg"_qs},
            NewResource {AssetResourceType::fullSizePhoto, source, u"FullSizeRender.heic"_qs, u"public.heic"_qs,
                         availability}};
        return builder.writer().addAsset(asset);
    }
};

TEST_F(VariantExporterTest, AnOriginalIsStagedCommittedAndRecordedDone)
{
    const QString id = builder.add({});
    // Set to a value other than the expected one, so that the later check proves the export
    // cleared it.
    host->progress.setRenderActivity(RenderActivity::downloading);

    EXPECT_EQ(exportOnce(request(id)), u"IMG_0001"_qs);

    const QString folder = folderOf(may2024());
    EXPECT_EQ(entries(folder), QStringList {u"IMG_0001.JPG"_qs});
    EXPECT_EQ(base64(folder + u"/IMG_0001.JPG"_qs), jpegBytes());
    EXPECT_EQ(recorded(id).status, ExportStatus::done);
    EXPECT_EQ(recorded(id).filename, u"IMG_0001.JPG"_qs);
    // A finished export leaves the in-flight marker empty. An export cancelled in the middle of a
    // write leaves it naming the asset, as a later test checks.
    EXPECT_FALSE(lastInFlight.assetId);
    EXPECT_EQ(host->currentJobVariant, ExportVariant::original);
    EXPECT_EQ(host->progress.currentAssetFilename(), u"IMG_0001.JPG"_qs);
    EXPECT_FALSE(host->progress.renderActivity());
    EXPECT_EQ(queue->stagesBegun, 1);
    EXPECT_EQ(queue->stagesEnded, 1);
    EXPECT_EQ(queue->completions, 1);
    EXPECT_FALSE(exporter->finalCommitTask());
    EXPECT_FALSE(commitIsOpen());
    EXPECT_TRUE(logged(u"Exported "_qs));

    // The flush has to come before the reload: the last check reads the record back from the D1
    // store instead of asking the running one.
    flushReportingFailure();
    EXPECT_EQ(reloaded(u"D1"_qs).value(id).variants.value(ExportVariant::original).status, ExportStatus::done);
}

// A FAT volume holds no file of 4 GiB or more: a version known to be that large
// fails with EFBIG before anything is written.
TEST_F(VariantExporterTest, AFileLargerThanTheVolumeHoldsFailsBeforeItsCopy)
{
    const struct {
        const char* type;
        qint64 size;
        bool refused;
    } cases[] = {
        {"vfat", qint64(4) << 30, true},
        {"vfat", (qint64(4) << 30) - 1, false},
        {"exfat", qint64(5) << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + std::to_string(c.size));
        const QString id = builder.add({});
        VariantExporter::Request asked = request(id);
        // Only the declared size is changed and the file behind it stays a tiny JPEG, so the limit
        // is tested without gigabytes of data. On vfat 4294967296 bytes are refused and 4294967295
        // are not, while exfat takes 5 GiB.
        asked.resources.first().fileSize = c.size;
        ExportDestinationContext context = run(exporter->resolveContext(asked.job.placement, asked.generation));
        // The resolved context is kept except for its limits, which replace those of the volume
        // the test happens to run on. It then travels with the request.
        context.limits = VolumeLimits::forType(QString::fromLatin1(c.type));
        asked.context = context;

        const QString result = exportOnce(asked);

        const QString folder = folderOf(may2024());
        if (c.refused) {
            EXPECT_EQ(result, u"POSIX:%1"_qs.arg(EFBIG));
            EXPECT_EQ(entries(folder), QStringList());
            try {
                // exportOnce turns an exception into a short text and keeps the exception itself
                // in thrown. Rethrowing it is the way to reach the full description.
                std::rethrow_exception(thrown);
            } catch (const Error& error) {
                EXPECT_EQ(error.description(), QString::fromUtf8(VariantExporter::kTooLargeForVolumeMessage));
            }
        } else {
            // The declared size does not match the real file, so this row only rules out the
            // refusal by size and leaves the actual outcome open.
            EXPECT_NE(result, u"POSIX:%1"_qs.arg(EFBIG));
        }
        // All rows export into the same month. Without the removal, a file left by one row would
        // occupy the name in the next.
        QDir(folder).removeRecursively();
    }
}

// The returned stem is what the other versions of an asset can be named after, so it is not always
// the file name without its extension: the companion row returns "IMG_0001" while its file is
// "IMG_0001_orig.JPG". A stem given in the request is used as it stands, so "IMG_0001 (4)" is kept
// although lower numbers are free.
TEST_F(VariantExporterTest, TheReturnedStemFollowsTheSlot)
{
    const struct {
        const char* name;
        std::optional<QString> stem;
        bool namesOriginalAsCompanion;
        bool nameTakenOnDisk;
        QString result;
        QString filename;
    } cases[] = {
        {"free numbered name", std::nullopt, false, false, u"IMG_0001"_qs, u"IMG_0001.JPG"_qs},
        {"taken numbered name", std::nullopt, false, true, u"IMG_0001 (1)"_qs, u"IMG_0001 (1).JPG"_qs},
        {"group stem", u"IMG_0001 (4)"_qs, false, false, u"IMG_0001 (4)"_qs, u"IMG_0001 (4).JPG"_qs},
        {"original companion", u"IMG_0001"_qs, true, false, u"IMG_0001"_qs, u"IMG_0001_orig.JPG"_qs},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportPlacement placement = month(2020, ++row);
        const QString id = builder.add({});
        VariantExporter::Request asked = request(id, ExportVariant::original, placement);
        asked.stem = c.stem;
        asked.namesOriginalAsCompanion = c.namesOriginalAsCompanion;
        // The folder must exist before the export here, because writeFile does not create missing
        // folders.
        QDir().mkpath(asked.targetFolder);
        if (c.nameTakenOnDisk)
            writeFile(asked.targetFolder + u"/IMG_0001.JPG"_qs, "a user's file");

        EXPECT_EQ(exportOnce(asked), c.result);
        EXPECT_EQ(recorded(id, ExportVariant::original, placement).filename, c.filename);
        EXPECT_EQ(base64(asked.targetFolder + u'/' + c.filename), jpegBytes());
        // Moving on to a numbered name is only half of the rule; the file that already had the
        // name must keep its contents.
        if (c.nameTakenOnDisk) {
            EXPECT_EQ(readFile(asked.targetFolder + u"/IMG_0001.JPG"_qs), "a user's file");
        }
    }
}

// A version without a byte source ends with no stem and no exception. The failure shows in the
// record, in one counted signal and in the log instead. The edit and both paired videos are
// missing because the added asset lacks them, while the original exists and needs its resources
// cleared from the request.
TEST_F(VariantExporterTest, AVersionWithoutBytesIsRecordedFailedWithoutAnError)
{
    const QString pairedVideoText = u"Photos has no exportable paired video resource for this Live Photo"_qs;
    const struct {
        ExportVariant variant;
        bool withoutResources;
        std::optional<ExportVariantReason> reason;
        QString lastError;
        QString signature;
    } cases[] = {
        {ExportVariant::original, true, std::nullopt, u"No exportable resource"_qs, u"No exportable resource"_qs},
        {ExportVariant::edited, false, ExportVariantReason::editedResourceUnavailable(),
         u"Edited resource unavailable"_qs, u"Edited resource unavailable"_qs},
        {ExportVariant::originalPairedVideo, false, ExportVariantReason::pairedVideoUnavailable(), pairedVideoText,
         pairedVideoText},
        {ExportVariant::editedPairedVideo, false, ExportVariantReason::pairedVideoUnavailable(), pairedVideoText,
         pairedVideoText},
    };
    // One asset can serve all the rows because its records are kept per variant, so no row sees
    // the status of another.
    const QString id = builder.add({});
    for (const auto& c : cases) {
        SCOPED_TRACE(toRawValue(c.variant).toStdString());
        // The counted failures must start empty for the size check of 1 to hold in every row, and
        // the activity is set again because the previous row's export cleared it.
        host->counted.clear();
        host->progress.setRenderActivity(RenderActivity::rendering);
        VariantExporter::Request asked = request(id, c.variant);
        if (c.withoutResources)
            asked.resources.clear();

        EXPECT_EQ(exportOnce(asked), u"none"_qs);

        const ExportVariantRecord record = recorded(id, c.variant);
        EXPECT_EQ(record.status, ExportStatus::failed);
        EXPECT_EQ(record.lastError, c.lastError);
        EXPECT_EQ(record.reason, c.reason);
        EXPECT_EQ(record.exportDate, clock->now());
        ASSERT_EQ(host->counted.size(), 1);
        EXPECT_EQ(host->counted.first().generation, 1);
        EXPECT_EQ(host->counted.first().signal,
                  ExportFailureSignal(AutoSyncFailureCategory::resourceMissing, c.signature, c.lastError));
        EXPECT_EQ(host->counted.first().failedAt, clock->now());
        EXPECT_FALSE(host->progress.renderActivity());
        EXPECT_TRUE(logged(u"No "_qs + toRawValue(c.variant) + u" byte source for id: "_qs));
    }
    EXPECT_TRUE(entries(folderOf(may2024())).isEmpty());
}

TEST_F(VariantExporterTest, AVersionWithoutBytesInACancelledTaskIsOnlyLogged)
{
    const QString id = builder.add({});
    VariantExporter::Request asked = request(id, ExportVariant::edited);
    // With the queue gone, its checks cannot end the export early, so the cancelled task still
    // gets as far as looking for a byte source. The log line at the end proves that it did.
    queue.reset();
    VariantExporter::InFlightVariant inFlight;
    // The task captures the request and the marker by reference. Both must outlive it, which holds
    // because run waits for the result before the test returns.
    const TaskHandle<std::optional<QString>> task =
        spawn([&] { return exporter->exportVariant(asked, inFlight); });
    task.cancel();

    // The outcome is an empty result, not a cancellation error, and neither the host's count nor
    // the records learn of the missing source.
    EXPECT_EQ(run(task.value()), std::nullopt);
    EXPECT_TRUE(host->counted.isEmpty());
    EXPECT_FALSE(router->variantRecords(id, may2024()).contains(ExportVariant::edited));
    EXPECT_TRUE(logged(u"No edited byte source"_qs));
}

TEST_F(VariantExporterTest, AHostThatRefusesItsProgressStateEndsTheVersionCancelled)
{
    // The same request would otherwise return "none", since this asset has no edit. Getting
    // "cancelled" shows that the host's refusal takes precedence over the missing bytes.
    host->refusesProgress = true;
    EXPECT_EQ(exportOnce(request(builder.add({}), ExportVariant::edited)), u"cancelled"_qs);
}

TEST_F(VariantExporterTest, WithTheQueueGoneOnlyTheFolderAndTheStoreAreChecked)
{
    const QString id = builder.add({});
    const VariantExporter::Request asked = request(id);
    queue.reset();

    EXPECT_EQ(exportOnce(asked), u"IMG_0001"_qs);
    EXPECT_EQ(recorded(id).status, ExportStatus::done);

    // The queue is still gone, so the changed folder alone has to stop this second export. The
    // listing afterwards holds just the file of the first one.
    writer->afterWrite = [&] { destination->folder = root.path() + u"/elsewhere"_qs; };
    EXPECT_EQ(exportOnce(request(builder.add({}))), u"cancelled"_qs);
    EXPECT_EQ(entries(folderOf(may2024())), QStringList {u"IMG_0001.JPG"_qs});
}

// Each row makes one part of the request's basis stale. The export must then end before it writes
// a file or even an in-progress record, which is why the store is checked for having no record at
// all.
TEST_F(VariantExporterTest, AStaleRunOrDestinationEndsTheVersionBeforeAnythingIsWritten)
{
    const QString id = builder.add({});
    const struct {
        const char* name;
        std::function<void(VariantExporter::Request&)> stale;
    } cases[] = {
        {"another run", [&](VariantExporter::Request&) { queue->currentGeneration = 2; }},
        {"no folder", [&](VariantExporter::Request&) { destination->folder.reset(); }},
        {"a context without the store's destination id",
         [&](VariantExporter::Request& asked) {
             asked.context = run(exporter->resolveContext(may2024(), 1));
             asked.context->destinationId.reset();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows changed the generation and removed the folder, so both are restored before
        // the next request is built.
        queue->currentGeneration = 1;
        destination->folder = destinationRoot;
        // The request is built while everything is still valid and only then made stale, as
        // happens to one that waits while the run or the folder changes.
        VariantExporter::Request asked = request(id);
        c.stale(asked);

        EXPECT_EQ(exportOnce(asked), u"cancelled"_qs);
        EXPECT_TRUE(entries(folderOf(may2024())).isEmpty());
        EXPECT_FALSE(store->record(id));
        EXPECT_EQ(writer->writes, 0);
    }
}

TEST_F(VariantExporterTest, AnotherFolderChosenMidWriteCancelsAndLeavesNothing)
{
    const QString id = builder.add({});
    // The hook changes the destination after the request was accepted and its bytes were written,
    // so a check made only at the start of the export would miss it.
    writer->afterWrite = [&] { destination->folder = root.path() + u"/elsewhere"_qs; };

    EXPECT_EQ(exportOnce(request(id)), u"cancelled"_qs);

    EXPECT_TRUE(entries(folderOf(may2024())).isEmpty());
    // The job puts the record back: it stays in progress and the marker names it.
    EXPECT_EQ(recorded(id).status, ExportStatus::inProgress);
    EXPECT_EQ(lastInFlight.assetId, id);
    EXPECT_FALSE(exporter->finalCommitTask());
    EXPECT_FALSE(commitIsOpen());
}

// Answers rename and link with chosen error numbers; unset answers run the real call.
class ScriptedRenamer : public FileRenamer {
public:
    // The numbers are errno values returned in place of the call. With EINVAL here the rename is
    // refused without touching the disk, and the service has to go on to its next route.
    std::optional<int> renameAnswer;
    std::optional<int> linkAnswer;

    int renameExclusively(const QString& source, const QString& destination) const override
    {
        return renameAnswer ? *renameAnswer : sys::renameNoReplace(source, destination);
    }
    int link(const QString& source, const QString& destination) const override
    {
        return linkAnswer ? *linkAnswer : sys::hardLink(source, destination);
    }
    // Claiming support for any path makes the service try the exclusive rename first on whatever
    // file system the test runs on. A refusal then comes from renameAnswer.
    bool supportsExclusiveRename(const QString&) const override { return true; }
};

// Puts a user's file at a commit's target on the chosen move attempt of that target.
class TargetTaker {
public:
    // Runs before each move attempt and counts per target, so a newly planned name starts again at
    // 1. With onAttempt 2, "IMG_0001.JPG" passes once and is taken the second time; "IMG_0001
    // (1).JPG" then stays free, because m_taken is no longer empty, unless everyTarget is set.
    void operator()(const QString&, const QString& destination)
    {
        const std::lock_guard lock(m_mutex);
        if (++m_attempts[destination] == onAttempt && (everyTarget || m_taken.isEmpty())) {
            writeFile(destination, "a user's file");
            m_taken.append(destination);
        }
    }
    QStringList taken() const
    {
        const std::lock_guard lock(m_mutex);
        return m_taken;
    }
    // Sums the calls over all targets, including those where no file was placed, so it also shows
    // whether a second name was ever tried.
    int attempts() const
    {
        const std::lock_guard lock(m_mutex);
        int all = 0;
        for (const auto& [target, count] : m_attempts)
            all += count;
        return all;
    }

    int onAttempt = 1;
    bool everyTarget = false;

private:
    mutable std::mutex m_mutex;
    std::map<QString, int> m_attempts;
    QStringList m_taken;
};

class VariantExporterCollisionTest : public VariantExporterTest {
protected:
    // The hook keeps its own pointer to the current taker. A test that wants a new taker must
    // therefore assign it before calling this, or the service goes on using the old one. Each call
    // also makes a new ExclusiveRenameRefusals, so a refusal noted there in one row does not reach
    // the next.
    void useRoute(std::optional<int> renameAnswer, std::optional<int> linkAnswer)
    {
        renamer->renameAnswer = renameAnswer;
        renamer->linkAnswer = linkAnswer;
        ProductionFileIOService::Hooks hooks;
        hooks.beforeCommit = [taker = taker](const QString& from, const QString& to) { (*taker)(from, to); };
        useDestination(destinationRoot, std::make_shared<ProductionFileIOService>(
                                            renamer, hooks, std::make_shared<ExclusiveRenameRefusals>()));
    }

    const std::shared_ptr<ScriptedRenamer> renamer = std::make_shared<ScriptedRenamer>();
    std::shared_ptr<TargetTaker> taker = std::make_shared<TargetTaker>();
};

// In the first row the user's file appears just before the rename. In the second the rename
// answers EINVAL, the file appears before the link and the real link finds the name in use. In the
// third the link answers EPERM as well, so the exclusive copy is what meets the taken name. Each
// route must lead to "IMG_0001 (1)" and leave the user's file alone.
TEST_F(VariantExporterCollisionTest, ANameTakenJustBeforeTheMoveIsPlannedAgainOnEveryRoute)
{
    const struct {
        const char* name;
        std::optional<int> renameAnswer;
        std::optional<int> linkAnswer;
        // The hook runs before the rename and again before the link of a refused rename.
        int takenOnAttempt;
    } cases[] = {
        {"exclusive rename", std::nullopt, std::nullopt, 1},
        {"link after a refused rename", EINVAL, std::nullopt, 2},
        {"exclusive copy without links", EINVAL, EPERM, 2},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row logs the same text for its first attempt, so without this the second row could
        // pass on the message of the first.
        Logger::clearRecentEntries();
        taker = std::make_shared<TargetTaker>();
        taker->onAttempt = c.takenOnAttempt;
        useRoute(c.renameAnswer, c.linkAnswer);
        const ExportPlacement placement = month(2021, ++row);
        const QString id = builder.add({});

        EXPECT_EQ(exportOnce(request(id, ExportVariant::original, placement)), u"IMG_0001 (1)"_qs);

        const QString folder = folderOf(placement);
        // The numbered name is listed first because a space sorts before a dot.
        EXPECT_EQ(entries(folder), (QStringList {u"IMG_0001 (1).JPG"_qs, u"IMG_0001.JPG"_qs}));
        EXPECT_EQ(readFile(folder + u"/IMG_0001.JPG"_qs), "a user's file");
        EXPECT_EQ(base64(folder + u"/IMG_0001 (1).JPG"_qs), jpegBytes());
        EXPECT_EQ(recorded(id, ExportVariant::original, placement).filename, u"IMG_0001 (1).JPG"_qs);
        EXPECT_EQ(recorded(id, ExportVariant::original, placement).status, ExportStatus::done);
        EXPECT_TRUE(logged(u"was taken before its commit (attempt 1)"_qs));
        EXPECT_FALSE(exporter->finalCommitTask());
        EXPECT_FALSE(commitIsOpen());
    }
}

// Each newly planned name is taken just before its move, so planning again cannot succeed. The
// third loss ends the export instead of starting a fourth try.
TEST_F(VariantExporterCollisionTest, TheThirdTakenNameEndsTheVersion)
{
    taker->everyTarget = true;
    useRoute(std::nullopt, std::nullopt);
    const QString id = builder.add({});

    EXPECT_EQ(exportOnce(request(id)), u"Export:2"_qs);

    EXPECT_EQ(taker->taken().size(), 3);
    EXPECT_TRUE(logged(u"(attempt 3)"_qs));
    EXPECT_EQ(hiddenEntries(folderOf(may2024())), QStringList());
    // The three files are the ones the taker placed. The hidden listing above shows that the
    // staged copy was removed.
    EXPECT_EQ(entries(folderOf(may2024())).size(), 3);
    EXPECT_EQ(recorded(id).status, ExportStatus::inProgress);
    EXPECT_FALSE(exporter->finalCommitTask());
    EXPECT_FALSE(commitIsOpen());
}

TEST_F(VariantExporterCollisionTest, AFixedNameTakenBeforeTheMoveFailsAtOnce)
{
    useRoute(std::nullopt, std::nullopt);
    const QString id = builder.add({});
    VariantExporter::Request asked = request(id);
    // A given stem fixes the name, so there is no other one to plan. The export fails after one
    // move attempt, where an open name would have been planned again.
    asked.stem = u"IMG_0001"_qs;

    EXPECT_EQ(exportOnce(asked), u"Export:2"_qs);

    EXPECT_EQ(taker->attempts(), 1);
    EXPECT_EQ(entries(folderOf(may2024())), QStringList {u"IMG_0001.JPG"_qs});
    EXPECT_EQ(readFile(folderOf(may2024()) + u"/IMG_0001.JPG"_qs), "a user's file");
    EXPECT_FALSE(logged(u"was taken before its commit"_qs));
    EXPECT_FALSE(exporter->finalCommitTask());
    EXPECT_FALSE(commitIsOpen());
}

// Touches the file being adopted by one nanosecond once its contents were compared.
class TouchingFileIOService : public FakeFileIOService {
public:
    // Remembers the second path, the existing file that the staged copy is compared with, so that
    // the next status query for it can change it.
    ReadHandlePair openForReading(const QString& first, const QString& second,
                                  std::shared_ptr<DestinationIOExecuting> executor) const override
    {
        compared = second;
        return FakeFileIOService::openForReading(first, second, std::move(executor));
    }
    std::optional<FileItemIdentity> fileStatus(const QString& path) const override
    {
        // The change happens before the base class reads the status, so the caller already sees
        // the new time. This imitates a file modified between the comparison and the adoption.
        if (!compared.isEmpty() && path == compared) {
            struct stat status {};
            sys::statPath(path, false, status);
            struct timespec times[2] = {status.st_atim, status.st_mtim};
            // The remainder keeps the value in the range the system call accepts: 999999999
            // becomes 0 instead of 1000000000. The seconds stay as they are, and the time differs
            // from the old one in either case.
            times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
            ::utimensat(AT_FDCWD, sys::encodedPath(path).constData(), times, 0);
            // Forgetting the path limits the change to one per comparison; later queries see a
            // stable file.
            compared.clear();
        }
        return FakeFileIOService::fileStatus(path);
    }

    // Mutable because the overridden methods that set and clear it are const.
    mutable QString compared;
};

// A file with the same bytes at the planned name is adopted, so the folder still holds one file.
// If its modification time moved after the comparison, the result of that comparison no longer
// counts and the export commits its own copy as "IMG_0001 (1).JPG".
TEST_F(VariantExporterTest, AnIdenticalFileIsAdoptedUnlessItChangedAfterTheComparison)
{
    const struct {
        const char* name;
        bool touched;
        QString filename;
        QStringList files;
    } cases[] = {
        {"unchanged", false, u"IMG_0001.JPG"_qs, {u"IMG_0001.JPG"_qs}},
        {"changed by a nanosecond", true, u"IMG_0001 (1).JPG"_qs, {u"IMG_0001 (1).JPG"_qs, u"IMG_0001.JPG"_qs}},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useDestination(root.path() + QStringLiteral("/adopt%1").arg(++row));
        // The exporter is built again so that it uses the replaced file service.
        if (c.touched) {
            fileSystem = std::make_shared<TouchingFileIOService>();
            makeExporter();
        }
        const QString id = builder.add({});
        const QString folder = folderOf(may2024());
        QDir().mkpath(folder);
        QFile::copy(builder.jpegFile({8, 6}), folder + u"/IMG_0001.JPG"_qs);
        const ino_t existing = inodeOf(folder + u"/IMG_0001.JPG"_qs);

        EXPECT_EQ(exportOnce(request(id)), deletingPathExtension(c.filename));
        EXPECT_EQ(recorded(id).filename, c.filename);
        EXPECT_EQ(entries(folder), c.files);
        // Holds in both rows: the existing file is either adopted or left alone, but not replaced.
        EXPECT_EQ(inodeOf(folder + u"/IMG_0001.JPG"_qs), existing);
        EXPECT_FALSE(exporter->finalCommitTask());
        EXPECT_FALSE(commitIsOpen());
    }
}

// Taking over needs three things: a stem that fixes the name, a file of the expected size, and no
// other record that claims that file. Then the record becomes done without a write. If one of the
// last two fails, the export ends with an error, because the fixed name allows no other, and the
// file stays.
TEST_F(VariantExporterTest, AFileLeftByAnInterruptedCommitIsTakenOverAsItIs)
{
    const QString other = builder.add({});
    const struct {
        const char* name;
        QByteArray onDisk;
        bool withStem;
        bool claimedByAnother;
        QString result;
        // Without a stem the file is no take-over: the staged copy finds it identical and adopts it.
        int writes;
    } cases[] = {
        {"same size", {}, true, false, u"IMG_0001"_qs, 0},
        {"empty", "", true, false, u"Export:5"_qs, 0},
        {"another size", "short", true, false, u"Export:5"_qs, 0},
        {"no stem", {}, false, false, u"IMG_0001"_qs, 1},
        {"claimed by another record", {}, true, true, u"Export:5"_qs, 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportPlacement placement = month(2022, ++row);
        const QString id = builder.add({});
        VariantExporter::Request asked = request(id, ExportVariant::original, placement);
        const QString target = asked.targetFolder + u"/IMG_0001.JPG"_qs;
        QDir().mkpath(asked.targetFolder);
        // A null array stands for a copy of the library's JPEG. The test is for null and not for
        // empty, because the row named "empty" needs a real file without bytes.
        if (c.onDisk.isNull())
            QFile::copy(builder.jpegFile({8, 6}), target);
        else
            writeFile(target, c.onDisk);
        const ino_t before = inodeOf(target);
        // Recreates the state after an interrupted run: the record already names the file but is
        // marked failed with the interrupted reason.
        ExportVariantRecord interrupted = variantRecord(u"IMG_0001.JPG"_qs, ExportStatus::failed);
        interrupted.reason = ExportVariantReason::interrupted();
        upsert(record(id, 2022, row, {{ExportVariant::original, interrupted}}));
        if (c.claimedByAnother)
            upsert(record(other, 2022, row, {{ExportVariant::original, variantRecord(u"IMG_0001.JPG"_qs)}}));
        if (c.withStem)
            asked.stem = u"IMG_0001"_qs;
        // The writer's count runs on across rows, so it starts from zero here to make the expected
        // number apply to this export alone.
        writer->writes = 0;

        EXPECT_EQ(exportOnce(asked), c.result);
        EXPECT_EQ(writer->writes, c.writes);

        // Checked for successes and failures alike: the file found on disk must remain the same
        // file in each row.
        EXPECT_EQ(inodeOf(target), before);
        EXPECT_TRUE(hiddenEntries(asked.targetFolder).isEmpty());
        const ExportVariantRecord after = recorded(id, ExportVariant::original, placement);
        if (c.result == u"IMG_0001") {
            EXPECT_EQ(after.status, ExportStatus::done);
            EXPECT_EQ(entries(asked.targetFolder), QStringList {u"IMG_0001.JPG"_qs});
        } else if (c.result.startsWith(u"Export")) {
            EXPECT_EQ(after.status, ExportStatus::failed);
        }
        EXPECT_FALSE(exporter->finalCommitTask());
        EXPECT_FALSE(commitIsOpen());
    }
}

// An album export can reuse the file already exported to the timeline. When the month folder is a
// link that leads out of the destination, that file must not be used and the bytes come from the
// library. The second result is "IMG_0001 (1)" because both rows share the album folder and the
// first already took the plain name.
TEST_F(VariantExporterTest, AVersionDoneInAnotherPlacementIsCopiedFromThereOnlyFromBelowTheRoot)
{
    const QString outside = root.path() + u"/outside"_qs;
    const struct {
        const char* name;
        bool linkedFolder;
        QString result;
        bool fromTimeline;
    } cases[] = {
        {"a plain folder", false, u"IMG_0001"_qs, true},
        {"a linked folder on the way", true, u"IMG_0001 (1)"_qs, false},
    };
    // As long as the library's file, so that only where it came from tells them apart.
    const QByteArray timelineCopy(readFile(builder.jpegFile({8, 6})).size(), 't');
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportPlacement timeline = month(2023, ++row);
        const QString id = builder.add({});
        const QString timelineFolder = folderOf(timeline);
        // Only the parent is created, because the month itself has to be free for the link; a link
        // cannot be made where a folder already exists.
        QDir().mkpath(QFileInfo(timelineFolder).path());
        if (c.linkedFolder) {
            QDir().mkpath(outside);
            writeFile(outside + u"/IMG_0001.JPG"_qs, "outside the destination");
            ASSERT_TRUE(QFile::link(outside, timelineFolder));
        } else {
            QDir().mkpath(timelineFolder);
            writeFile(timelineFolder + u"/IMG_0001.JPG"_qs, timelineCopy);
        }
        upsert(record(id, 2023, row, {{ExportVariant::original, variantRecord(u"IMG_0001.JPG"_qs)}}));

        EXPECT_EQ(exportOnce(request(id, ExportVariant::original, album)), c.result);

        const QString copied = folderOf(album) + u'/' + c.result + u".JPG"_qs;
        if (c.fromTimeline)
            EXPECT_EQ(readFile(copied), timelineCopy);
        else
            EXPECT_EQ(base64(copied), jpegBytes());
        EXPECT_EQ(recorded(id, ExportVariant::original, album).status, ExportStatus::done);
        // The count is not reset between rows. The first row copies from the timeline and leaves
        // it at 0, and the second writes from the library and brings it to 1, so row - 1 fits
        // both.
        EXPECT_EQ(writer->writes, row - 1);
        EXPECT_TRUE(hiddenEntries(folderOf(album)).isEmpty());
    }
}

// Notes the timeline history on disk at every sync.
class SyncWatchingFileIOService : public FakeFileIOService {
public:
    explicit SyncWatchingFileIOService(QString logPath)
        : m_logPath(std::move(logPath))
    {
    }
    // Looks at the log only after the sync has returned. An entry of false therefore means that
    // the done state was not yet on disk when that sync was complete.
    void synchronize(const QString& path) const override
    {
        FakeFileIOService::synchronize(path);
        const std::lock_guard lock(m_mutex);
        doneRecordedAtSync.append(readFile(m_logPath).contains("\"done\""));
    }

    mutable std::mutex m_mutex;
    mutable QList<bool> doneRecordedAtSync;

private:
    QString m_logPath;
};

// The order protects against a power loss: the staged data is synced, then moved to its name, then
// the folder is synced so that the name itself lasts. Only after that may the record say done,
// otherwise it could name a file that is missing or incomplete after a restart.
TEST_F(VariantExporterTest, TheDataAndTheNameAreDurableBeforeTheRecordSaysDone)
{
    const auto watching = std::make_shared<SyncWatchingFileIOService>(logPath(u"D1"_qs));
    fileSystem = watching;
    makeExporter();
    const QString id = builder.add({});

    EXPECT_EQ(exportOnce(request(id)), u"IMG_0001"_qs);
    // Without the flush the last check for "done" in the log could run before the record was
    // written.
    flushReportingFailure();

    const QString folder = folderOf(may2024());
    QList<FakeFileIOService::Call> commitCalls;
    // Only syncs and exclusive moves matter for the order, so other calls are dropped and the
    // exact count of three stays meaningful.
    for (const FakeFileIOService::Call& call : fileSystem->journal()) {
        if (call.operation == Operation::synchronize || call.operation == Operation::moveItemExclusively)
            commitCalls.append(call);
    }
    ASSERT_EQ(commitCalls.size(), 3);
    EXPECT_EQ(commitCalls[0].operation, Operation::synchronize);
    EXPECT_TRUE(commitCalls[0].path.startsWith(folder + u"/.lumvale-"_qs));
    EXPECT_EQ(commitCalls[1], (FakeFileIOService::Call {Operation::moveItemExclusively, folder + u"/IMG_0001.JPG"_qs}));
    EXPECT_EQ(commitCalls[2], (FakeFileIOService::Call {Operation::synchronize, folder}));
    // One value for each of the two syncs. Both are false, so neither the data nor the name was
    // still waiting when the record was written.
    EXPECT_EQ(watching->doneRecordedAtSync, (QList<bool> {false, false}));
    EXPECT_TRUE(readFile(logPath(u"D1"_qs)).contains("\"done\""));
}

// A name that looks like a staging file is not enough reason to delete it; a journal entry has to
// name it too. Two of the names differ in a single character and only one is journalled, so a
// sweep by pattern would fail here.
TEST_F(VariantExporterTest, OnlyStagingFilesEarlierProcessesJournalledAreSwept)
{
    const QString folder = folderOf(may2024());
    QDir().mkpath(folder);
    const QString journalled = folder + u"/.lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"_qs;
    const QString unjournalled = folder + u"/.lumvale-1F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"_qs;
    const QString usersFile = folder + u"/IMG_0001.JPG.tmp"_qs;
    for (const QString& path : {journalled, unjournalled, usersFile})
        writeFile(path, "left behind");
    QDir().mkpath(stagingJournalFolder);
    // The folder is given relative to the destination, and "\/" is how JSON may write a slash. The
    // line break is a separate literal because a raw string would keep it as a backslash and an n.
    writeFile(stagingJournalFolder + u"/D1.jsonl"_qs,
              R"({"add":{"folder":"2024\/05\/","name":".lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp",)"
              R"("process":"9D1C4B2A-0000-4000-8000-000000000001"}})"
              "\n");

    EXPECT_EQ(exportOnce(request(builder.add({}))), u"IMG_0001"_qs);

    EXPECT_EQ(entries(folder), (QStringList {u".lumvale-1F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"_qs,
                                            u"IMG_0001.JPG"_qs, u"IMG_0001.JPG.tmp"_qs}));
}

TEST_F(VariantExporterTest, AConvertedEditFailsByItsCause)
{
    host->convertHEIC = true;
    const struct {
        const char* name;
        ResourceAvailability availability;
        bool decodable;
        AutoSyncFailureCategory category;
        QString result;
    } cases[] = {
        {"cloud-only while offline", ResourceAvailability::cloud, true, AutoSyncFailureCategory::iCloudTransient,
         {}},
        {"undecodable", ResourceAvailability::local, false, AutoSyncFailureCategory::unknown, u"Export:9"_qs},
    };
    // Being offline affects the row whose edit exists only in the cloud. The local edit can still
    // be read and fails later, when it is decoded.
    builder.writer().setOffline(true);
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportPlacement placement = month(2019, ++row);
        // Cleared so that the assertion below cannot pass on the exception of the previous row.
        thrown = nullptr;
        const QString result = exportOnce(request(editedHeic(c.availability, c.decodable), ExportVariant::edited,
                                                  placement));
        ASSERT_TRUE(thrown);
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
            // A row without a result text is judged by the failure's category and prints the text
            // only on a mismatch; the other row is compared by its text.
            if (c.result.isEmpty())
                EXPECT_EQ(classifyFailure(error), c.category) << qPrintable(result);
            else
                EXPECT_EQ(result, c.result);
        }
        EXPECT_TRUE(entries(folderOf(placement)).isEmpty());
    }
}

// Cancels the export at its chosen executor round trip.
class CancellingIO : public DestinationIOExecuting {
public:
    int roundTrips = 0;
    int cancelAt = 0;
    std::function<void()> cancel;

protected:
    Task<void> runBlocking(std::function<void()> work) override
    {
        // The cancellation is requested before the work is queued, yet the work still runs. The
        // export must therefore clean up after a step that was carried out although its task was
        // already cancelled.
        if (++roundTrips == cancelAt && cancel)
            cancel();
        Task<void> running = m_queue.run(std::move(work));
        co_await std::move(running);
    }

private:
    DestinationIO m_queue {u"cancelling-io"_qs};
};

// Moves the cancellation one round trip further in each pass until an export returns its stem. In
// each pass the file and the done record must either both exist or both be missing.
TEST_F(VariantExporterTest, ACancellationAtAnyRoundTripLeavesNoHiddenFileAndNoUnrecordedFile)
{
    const auto cancelling = std::make_shared<CancellingIO>();
    io = cancelling;
    makeExporter();
    bool finished = false;
    // The limit of 19 passes keeps the loop from running on if no export ever completes; the check
    // after the loop then fails.
    for (int cancelAt = 1; !finished && cancelAt < 20; ++cancelAt) {
        SCOPED_TRACE(cancelAt);
        // A year per pass, 2001 for the first, so that a file committed in one pass cannot occupy
        // the name in the next.
        const ExportPlacement placement = month(2000 + cancelAt, 1);
        const QString id = builder.add({});
        VariantExporter::Request asked = request(id, ExportVariant::original, placement);
        QDir().mkpath(asked.targetFolder);
        VariantExporter::InFlightVariant inFlight;
        const TaskHandle<std::optional<QString>> task =
            spawn([&] { return exporter->exportVariant(asked, inFlight); });
        cancelling->roundTrips = 0;
        cancelling->cancelAt = cancelAt;
        // The callback needs the task's handle, so it can only be set once the task was spawned.
        // The trip count starts from zero for each pass.
        cancelling->cancel = [task] { task.cancel(); };
        try {
            finished = run(task.value()) == u"IMG_0001"_qs;
        } catch (const CancellationError&) {
        }
        // A cancelled export may hand back its result while cleanup is still running, so the
        // folder and the journal are read only after this.
        settle();

        EXPECT_TRUE(hiddenEntries(asked.targetFolder).isEmpty());
        // Nothing journalled is left for a later process to look for.
        EXPECT_EQ(readFile(stagingJournalFolder + u"/D1.jsonl"_qs), QByteArray());
        const bool committed = QFile::exists(asked.targetFolder + u"/IMG_0001.JPG"_qs);
        EXPECT_EQ(recorded(id, ExportVariant::original, placement).status == ExportStatus::done, committed);
        EXPECT_FALSE(exporter->finalCommitTask());
        EXPECT_FALSE(commitIsOpen());
    }
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace lv::test
