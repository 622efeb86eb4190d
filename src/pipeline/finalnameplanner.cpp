/*
 * Chooses the path a staged file is to move to, or finds a file already at the destination that
 * holds the same bytes and can stand in for it. plan asks about claims from its own coroutine,
 * then sends the unclaimed candidates in batches to the destination's executor, where walk stops
 * at the first that is free or matches the staged file's size. adoptIfIdentical compares the
 * contents of such a match, and a difference sends plan on to the next number. Nothing here
 * reserves the chosen name.
 */
#include "pipeline/finalnameplanner.h"

#include "persistence/files/destinationioexecuting.h"
#include "persistence/files/fileioservice.h"
#include "persistence/files/filenameclaims.h"
#include "persistence/files/filereadhandle.h"
#include "platform/async/cancellation.h"
#include "platform/core/errorsignature.h"
#include "platform/core/logger.h"
#include "platform/core/pathnames.h"

#include <algorithm>

namespace lv {

namespace {

const Logger& logger()
{
    static const Logger instance(QStringLiteral("FinalNamePlanner"));
    return instance;
}

QString candidatePath(const QString& directory, const QString& base, const QString& ext, int number)
{
    // Directory /a, base b and ext jpg give /a/b.jpg for number 0 and /a/b (2).jpg for number 2.
    // The number is formatted into its own piece before joining, so a %1 inside the base stays
    // untouched.
    QString path = directory.endsWith(u'/') ? directory : directory + u'/';
    path += number == 0 ? base : base + QStringLiteral(" (%1)").arg(number);
    if (!ext.isEmpty())
        path += u'.' + ext;
    return path;
}

// Whether an existing file is worth comparing, once its size matches the staged file's.
bool mayBeAdopted(const FileItemIdentity& status, bool allowsAdoption)
{
    // Requiring a size above zero also keeps the 0 that walk records for a missing staged file
    // from matching an existing one.
    return status.isRegularFile && allowsAdoption && status.linkCount == 1 && status.size > 0;
}

} // namespace

FinalNamePlanner::FinalNamePlanner(std::shared_ptr<const FileSystemService> fileSystem, qint64 edgeChunkSize,
                                   qint64 middleChunkSize, qint64 stopCheckInterval)
    : fileSystem(std::move(fileSystem))
    , edgeChunkSize(edgeChunkSize)
    , middleChunkSize(middleChunkSize)
    , stopCheckInterval(stopCheckInterval)
{
}

Task<FinalNamePlanner::Plan> FinalNamePlanner::plan(Request request) const
{
    using Policy = ExportDestinationResolver::Slot::CollisionPolicy;
    // Under another policy the slot's own filename is taken as it stands, without asking the
    // claims or the disk.
    const auto* suffix = std::get_if<Policy::Suffix>(&request.slot.policy.value());
    if (!suffix) {
        const QString& directory = request.slot.directory;
        co_return Plan::move((directory.endsWith(u'/') ? directory : directory + u'/') + request.slot.filename);
    }
    // This copy lives in the coroutine's frame, so the steps below do not need the planner to
    // outlive their suspensions.
    const FinalNamePlanner self = *this;
    const Policy::Suffix names = *suffix;
    std::optional<qint64> stagedSize;
    // The header has no increment because number is advanced while a batch is filled and set back
    // after a failed adoption. If a batch holds 0 to 3 and the file at 1 differs, the next batch
    // starts at 2 and asks the claims for 2 and 3 again.
    for (int number = 0; number <= kMaximumCollisionNumber;) {
        // A claimed name is skipped whatever lies on disk: the claims answer on this
        // thread, so only unclaimed candidates go to the destination, several a trip.
        QList<Candidate> batch;
        for (; number <= kMaximumCollisionNumber && batch.size() < kCandidatesPerTrip; ++number) {
            co_await checkCancellation();
            const QString candidate = candidatePath(request.slot.directory, names.base, names.ext, number);
            if (!co_await request.isNameClaimed(lastPathComponent(candidate)))
                batch.append({number, candidate});
        }
        if (batch.isEmpty())
            break;
        co_await checkCancellation();
        Task<Walk> walking = request.io->run([self, batch, staged = request.stagedFile, stagedSize,
                                              allowsAdoption = request.allowsAdoption] {
            return self.walk(batch, staged, stagedSize, allowsAdoption);
        });
        const Walk walked = co_await std::move(walking);
        co_await checkCancellation();
        stagedSize = walked.stagedSize;
        // A stop equal to the batch size means that no candidate was free or worth comparing;
        // number already stands past the batch.
        if (walked.stop >= batch.size())
            continue;
        const Candidate& stop = batch.at(walked.stop);
        if (!walked.existing)
            co_return Plan::move(stop.path);
        // A walk that stops at an existing file has read the staged size, so stagedSize holds a
        // value here.
        Task<std::optional<Plan>> adopting = self.adoptIfIdentical(request, stop.path, *walked.existing, *stagedSize);
        if (std::optional<Plan> adopted = co_await std::move(adopting))
            co_return std::move(*adopted);
        number = stop.number + 1;
    }
    // Reached when the numbers up to the maximum are used up, by claims or by files that could not
    // be adopted.
    throw FileIOService::destinationExistsError();
}

FinalNamePlanner::Walk FinalNamePlanner::walk(const QList<Candidate>& batch, const QString& stagedFile,
                                              std::optional<qint64> stagedSize, bool allowsAdoption) const
{
    Walk walked {batch.size(), std::nullopt, stagedSize};
    for (qsizetype index = 0; index < batch.size(); ++index) {
        const std::optional<FileItemIdentity> existing = fileSystem->fileStatus(batch.at(index).path);
        // Tested before the sizes, so the staged file's status is read only once an existing file
        // could be adopted.
        if (existing && !mayBeAdopted(*existing, allowsAdoption))
            continue;
        if (existing && !walked.stagedSize) {
            const std::optional<FileItemIdentity> staged = fileSystem->fileStatus(stagedFile);
            walked.stagedSize = staged ? staged->size : 0;
        }
        if (existing && existing->size != *walked.stagedSize)
            continue;
        walked.stop = index;
        walked.existing = existing;
        return walked;
    }
    return walked;
}

Task<std::optional<FinalNamePlanner::Plan>> FinalNamePlanner::adoptIfIdentical(Request request, QString candidate,
                                                                               FileItemIdentity identity,
                                                                               qint64 size) const
{
    const auto io = request.io;
    std::optional<FileSystemService::ReadHandlePair> pair;
    try {
        auto open = [fs = fileSystem, staged = request.stagedFile, candidate, io] {
            return fs->openForReading(staged, candidate, io);
        };
        Task<FileSystemService::ReadHandlePair> opening = io->run(std::move(open));
        pair = co_await std::move(opening);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        // A pair that cannot be opened leaves this candidate unadopted rather than failing the
        // plan, which then tries the next number.
        logCompareFailure(candidate, error);
    }
    if (!pair)
        co_return std::nullopt;

    // The failure is kept and rethrown later because a handler cannot co_await, and both handles
    // have to be closed on the executor first.
    std::exception_ptr failure;
    bool identical = false;
    try {
        Task<bool> comparing = contentsMatch(pair->first, pair->second, candidate, size, request.shouldStop);
        identical = co_await std::move(comparing);
    } catch (...) {
        failure = std::current_exception();
    }
    Task<void> closing = io->run([handles = *pair] {
        handles.first->close();
        handles.second->close();
    });
    co_await std::move(closing);
    co_await checkCancellation();
    if (failure)
        std::rethrow_exception(failure);
    if (!identical)
        co_return std::nullopt;

    auto name = [self = *this, candidate] { return self.storedNameForAdoption(candidate); };
    Task<std::optional<QString>> naming = io->run(std::move(name));
    const std::optional<QString> storedName = co_await std::move(naming);
    if (!storedName)
        co_return std::nullopt;
    co_await checkCancellation();
    // The identity is the one walk read before the comparison, not a fresh status.
    co_return Plan::adopt(candidate, *storedName, identity);
}

// Puts both ends first, so that files differing there are told apart before the middle is read.
// Size 100, edge 10 and middle 30 give offset 0 length 10, 90 length 10, 10 length 30, 40 length
// 30 and 70 length 20. Size 15 is within two edges and gives 0 length 10 and 10 length 5. Both
// chunk sizes must be positive for the loops to advance.
QList<FinalNamePlanner::Range> FinalNamePlanner::comparisonRanges(qint64 size, qint64 edge, qint64 middle)
{
    QList<Range> ranges;
    if (size > 2 * edge) {
        ranges.append({0, edge});
        ranges.append({size - edge, edge});
        for (qint64 offset = edge; offset < size - edge; offset += middle)
            ranges.append({offset, std::min(middle, size - edge - offset)});
        return ranges;
    }
    for (qint64 offset = 0; offset < size; offset += edge)
        ranges.append({offset, std::min(edge, size - offset)});
    return ranges;
}

Task<bool> FinalNamePlanner::contentsMatch(std::shared_ptr<FileReadHandle> staged,
                                           std::shared_ptr<FileReadHandle> candidate, QString candidatePath,
                                           qint64 size, StopTest shouldStop) const
{
    const qint64 interval = stopCheckInterval;
    const QList<Range> ranges = comparisonRanges(size, edgeChunkSize, middleChunkSize);
    // Starting at the full interval makes the stop test run before the first read; after that it
    // runs once at least interval bytes have been compared.
    qint64 sinceStopCheck = interval;
    bool unreadable = false;
    try {
        for (const Range& range : ranges) {
            co_await checkCancellation();
            if (sinceStopCheck >= interval) {
                if (co_await shouldStop())
                    throw CancellationError();
                sinceStopCheck = 0;
            }
            Task<QByteArray> readingStaged = staged->read(range.offset, range.length);
            const QByteArray stagedChunk = co_await std::move(readingStaged);
            co_await checkCancellation();
            Task<QByteArray> readingCandidate = candidate->read(range.offset, range.length);
            const QByteArray candidateChunk = co_await std::move(readingCandidate);
            co_await checkCancellation();
            // The length test catches a staged file that has become shorter: two equally short
            // reads would otherwise pass as equal.
            if (stagedChunk.size() != range.length || stagedChunk != candidateChunk)
                co_return false;
            sinceStopCheck += range.length;
        }
    } catch (const CancellationError&) {
        // A cancellation has to leave as one; taken for a read error, it would send plan on to
        // further candidates.
        throw CancellationError();
    } catch (const std::exception& error) {
        logCompareFailure(candidatePath, error);
        unreadable = true;
    }
    co_return !unreadable;
}

// The disk may spell the name differently from the candidate. The stored spelling is returned if
// both give the same claim key; otherwise, or if it cannot be read, the file is not adopted.
std::optional<QString> FinalNamePlanner::storedNameForAdoption(const QString& candidatePath) const
{
    const QString name = lastPathComponent(candidatePath);
    QString stored;
    try {
        stored = fileSystem->storedName(candidatePath);
    } catch (const std::exception& error) {
        logger().notice("No stored name for %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]", name,
                        describeError(error), errorSignature(error));
        return std::nullopt;
    }
    if (filenameclaims::claimKey(stored) == filenameclaims::claimKey(name))
        return stored;
    logger().notice("%{private,mask.hash}s is stored as %{private,mask.hash}s; not adopted", name, stored);
    return std::nullopt;
}

void FinalNamePlanner::logCompareFailure(const QString& candidatePath, const std::exception& error)
{
    logger().notice("Could not compare with %{private,mask.hash}s: %{private,mask.hash}s [%{public}s]",
                    lastPathComponent(candidatePath), describeError(error), errorSignature(error));
}

} // namespace lv
