/*
 * Drives an ExportDestinationManager through choosing, restoring, validating and re-checking an
 * export folder, using real directories with a probe, panel, alert and mount table that the tests
 * control. Validation runs in the background and sets status, identity and root identity;
 * checkRootIdentity() later compares the folder on disk with the recorded root before an export
 * may use it. The stable id is persisted apart from the bookmark, so it outlives renames, remounts
 * and absence until a new destination is chosen. Most tests change the disk or a fake, let
 * validation settle, and then read the manager's state. The last fixture adds a manual clock for
 * the timed looks at an absent folder.
 */
#include "destinationmanagerfixture.h"

#include "model/destination/exportdestinationerror.h"
#include "persistence/autoexport/systemautosyncclock.h"
#include "platform/async/manualclock.h"
#include "platform/system/mounttablewatcher.h"
#include "support/replacedfolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace lv {
namespace {

using Status = ExportDestinationStatus;
using Decision = FolderSelectionDecision;
using Evidence = SameFolderEvidence;
using test::kBookmarkKey;
using test::kStableIdKey;
using test::run;

class ExportDestinationManagerTest : public test::DestinationManagerFixture {
protected:
    // Validates the folder that is already selected, without a completion callback. There must be
    // a selection, since the optional is dereferenced unchecked.
    void revalidate()
    {
        manager().validate(*manager().selectedFolderURL(), std::nullopt, {});
        settle();
    }
    // Lets a validation that nobody waits for any more run to its end.
    static void drain()
    {
        // Done twice because handling one job's result on the event loop can start another job.
        QThreadPool::globalInstance()->waitForDone();
        test::settle();
        QThreadPool::globalInstance()->waitForDone();
        test::settle();
    }
    // Computes the id from the folder's own fingerprint, independently of what the manager has
    // stored. The folder must exist, or there is no fingerprint to read.
    QString stableIdOf(const char* folder)
    {
        return probe->validate(path(folder)).fingerprint->stableId();
    }
};

TEST_F(ExportDestinationManagerTest, RestoreWithoutABookmarkKeepsThePersistedStableId)
{
    // Seeds an id without a bookmark. Restoring must not turn it into a current identity, but must
    // not erase it either, so identity() and persistedStableId() differ here.
    defaults.setValue(kStableIdKey, QStringLiteral("abc"));
    manager().restoreBookmark();
    EXPECT_EQ(manager().status(), Status::noSelection);
    EXPECT_FALSE(manager().selectedFolderURL());
    EXPECT_EQ(manager().identity(), DestinationIdentity::empty());
    EXPECT_EQ(manager().persistedStableId(), QStringLiteral("abc"));
    EXPECT_FALSE(manager().legacyDestinationId());
}

TEST_F(ExportDestinationManagerTest, AnUnresolvableBookmarkNeedsPermissionAndNamesItsHashAsLegacyId)
{
    const QByteArray bytes = bookmarks->create(path("other"));
    // Removing the folder after its bookmark was made leaves a bookmark that leads nowhere, unlike
    // a renamed folder, which can still be found.
    ASSERT_TRUE(QDir(path("other")).removeRecursively());
    defaults.setValue(kBookmarkKey, bytes);
    manager().restoreBookmark();
    EXPECT_EQ(manager().status(), Status::permissionRequired);
    EXPECT_FALSE(manager().selectedFolderURL());
    EXPECT_FALSE(manager().isValidating());
    EXPECT_EQ(manager().identity(), DestinationIdentity::empty());
    EXPECT_EQ(manager().legacyDestinationId(),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    // The failed restore leaves the stored bytes as they were, so the bookmark is not lost.
    EXPECT_EQ(defaults.dataValue(kBookmarkKey), bytes);
}

TEST_F(ExportDestinationManagerTest, AStaleBookmarkIsRewrittenOnceOnlyWhenTheFolderIsAvailable)
{
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        ASSERT_TRUE(QDir().mkpath(path("drive/Backups")));
        const QByteArray bytes = bookmarks->create(path("drive/Backups"));
        // The rename keeps the folder itself, so the old bookmark still resolves but reports
        // itself as stale.
        ASSERT_TRUE(QDir().rename(path("drive/Backups"), path("drive/Renamed")));
        defaults.setValue(kBookmarkKey, bytes);
        probe->setStatus(available ? std::nullopt : std::optional(Status::unreachable));
        int writes = 0;
        // Connected after the bookmark was seeded, so that write is not counted. The comparison
        // adds 1 for the bookmark key and 0 for other keys.
        const auto counter = QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString& key) {
            writes += key == kBookmarkKey;
        });
        m_manager = makeManager();
        manager().restoreBookmark();
        settle();
        QObject::disconnect(counter);
        EXPECT_EQ(manager().selectedFolderURL(), path("drive/Renamed"));
        EXPECT_EQ(writes, available ? 1 : 0);
        EXPECT_EQ(bookmarks->resolve(defaults.dataValue(kBookmarkKey)).isStale, !available);
        // The legacy id is the hash of the bytes found at restore time, also in the round where
        // the bookmark has been rewritten since.
        EXPECT_EQ(manager().legacyDestinationId(),
                  QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        // Frees the name for the next round, whose rename would fail if the target were still
        // there.
        ASSERT_TRUE(QDir(path("drive/Renamed")).removeRecursively());
    }
}

TEST_F(ExportDestinationManagerTest, BlockingMessageAndHelpTextFollowTheStatus)
{
    const QString folder = path("drive/Backups");
    const QString line = QStringLiteral("Destination: ") + folder;
    EXPECT_FALSE(manager().blockingMessage());
    EXPECT_EQ(manager().helpText(), QStringLiteral("Choose an export folder to export."));

    useFolder(folder);
    EXPECT_FALSE(manager().blockingMessage());
    EXPECT_EQ(manager().helpText(), line + QStringLiteral(" \u2014 click to change"));
    manager().validate(folder, std::nullopt, {});
    // While a validation is running no export may start, yet there is no blocking message, since
    // nothing has gone wrong.
    EXPECT_FALSE(manager().canExport());
    EXPECT_FALSE(manager().blockingMessage());
    settle();

    const struct {
        Status status;
        std::function<void()> reach;
    } cases[] = {
        {Status::unreachable, [&] { probe->setStatus(Status::unreachable); }},
        {Status::readOnly, [&] { probe->setStatus(Status::readOnly); }},
        {Status::notDirectory, [&] { probe->setStatus(Status::notDirectory); }},
        {Status::permissionRequired, [&] { scopeGranted = false; }},
    };
    // Each round breaks one thing, validates, and repairs it before the checks. That works because
    // the status is the result of the last validation and not read anew.
    for (const auto& c : cases) {
        c.reach();
        revalidate();
        scopeGranted = true;
        probe->setStatus(std::nullopt);
        EXPECT_EQ(manager().status(), c.status);
        EXPECT_EQ(manager().blockingMessage(), statusMessage(c.status));
        EXPECT_EQ(manager().helpText(), line + u'\n' + statusMessage(c.status));
    }

    // The failure is met while applying the selection, so the status changes without a validation
    // being run.
    failBookmarkSaves = true;
    EXPECT_FALSE(manager().applySelection(path("other"), Decision::newDestination));
    EXPECT_EQ(manager().status(), Status::bookmarkSaveFailed);
    EXPECT_EQ(manager().blockingMessage(), statusMessage(Status::bookmarkSaveFailed));
}

TEST_F(ExportDestinationManagerTest, DirectoryAccessIsCachedPerGenerationAndRefusedUntilUsable)
{
    using Case = ExportDestinationError::Case;
    // Turns the exception into a value: nullopt means access was granted, otherwise the case tells
    // why it was refused.
    const auto failure = [&](qint64 generation) -> std::optional<Case> {
        try {
            manager().directoryAccess(generation);
        } catch (const ExportDestinationError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    };
    EXPECT_EQ(failure(1), Case::noSelection);

    useFolder(path("drive/Backups"));
    // The number passed is the generation: asking again with 1 returns the same access, while 2
    // gets a different one.
    const auto first = manager().directoryAccess(1);
    EXPECT_EQ(manager().directoryAccess(1), first);
    const auto second = manager().directoryAccess(2);
    EXPECT_NE(second, first);

    // Readable but not writable: found, yet no export may use it.
    probe->setStatus(Status::readOnly);
    revalidate();
    EXPECT_EQ(failure(3), Case::notWritable);
    EXPECT_TRUE(manager().isAvailable());
    EXPECT_FALSE(manager().canExport());
    EXPECT_FALSE(run(manager().checkRootIdentity()));
    probe->setStatus(Status::unreachable);
    revalidate();
    EXPECT_EQ(failure(3), Case::notAvailable);

    probe->setStatus(std::nullopt);
    revalidate();
    // Generation 3 was refused twice above. A refusal leaves nothing in the cache, so the same
    // number gets a working access once the folder is usable.
    const auto third = manager().directoryAccess(3);
    EXPECT_EQ(manager().directoryAccess(3), third);
    EXPECT_NE(third, second);
}

TEST_F(ExportDestinationManagerTest, ANewFingerprintKeepsTheCachedAccessAndANewDestinationDropsIt)
{
    DestinationFingerprint fingerprint{1, std::nullopt, QStringLiteral("/"), QStringLiteral("/a"), QStringLiteral("/a"),
                                       DestinationIdentityConfidence::low};
    // Captures the fingerprint by reference, so changing the local variable is enough to make the
    // next validation see another one.
    injectionPoints.fingerprintProvider = [&](const QString&) { return std::optional(fingerprint); };
    useFolder(path("drive/Backups"));
    const auto stableId = manager().identity().stableId;
    const auto access = manager().directoryAccess(1);

    // The new path shows up in the fingerprint, but the stable id was persisted at selection and
    // is not derived again. The same destination keeps its cached access.
    fingerprint.standardizedPath = QStringLiteral("/b");
    revalidate();
    EXPECT_EQ(manager().identity().fingerprint, fingerprint);
    EXPECT_EQ(manager().identity().stableId, stableId);
    EXPECT_EQ(manager().directoryAccess(1), access);

    // Starting over derives the id from the present fingerprint, now with "/b", so it differs from
    // the one made with "/a", and the access that belonged to the old destination is dropped.
    ASSERT_TRUE(run(manager().startOverWithSelectedFolder()).has_value());
    EXPECT_NE(manager().identity().stableId, stableId);
    EXPECT_NE(manager().directoryAccess(1), access);
}

TEST_F(ExportDestinationManagerTest, OnlyTheLatestValidationAppliesAndEveryStartEndsItsAccess)
{
    const QString folder = path("drive/Backups");
    useFolder(folder);
    int first = 0;
    int second = 0;
    manager().validate(folder, std::nullopt, [&] { ++first; });
    probe->setStatus(Status::readOnly);
    // Started while the first validation is still under way, and so replaces it: the first
    // callback is not run at all, not even late, which drain() would reveal.
    manager().validate(folder, std::nullopt, [&] { ++second; });
    settle();
    drain();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(manager().status(), Status::readOnly);
    // A validation whose result is thrown away must still give back the folder access it opened;
    // otherwise the starts would outnumber the ends.
    EXPECT_EQ(scopeStarts, scopeEnds);

    // The folder is deselected while its probe runs.
    int third = 0;
    probe->setStatus(Status::unreachable);
    manager().validate(folder, std::nullopt, [&] { ++third; });
    // Selecting another folder does not validate it by itself. The status therefore stays readOnly
    // from the step before, and the unreachable result of the abandoned probe is discarded.
    ASSERT_TRUE(manager().applySelection(path("other"), Decision::sameDestination));
    drain();
    EXPECT_EQ(third, 0);
    EXPECT_EQ(manager().status(), Status::readOnly);
    EXPECT_TRUE(manager().isAvailable());
    EXPECT_EQ(scopeStarts, scopeEnds);
}

TEST_F(ExportDestinationManagerTest, AccessRefusedAtTheStartNeedsPermissionAndStillReports)
{
    useFolder(path("drive/Backups"));
    scopeGranted = false;
    int validated = 0;
    manager().validate(path("drive/Backups"), std::nullopt, [&] { ++validated; });
    // Checked without settling first: when access is refused there is nothing to probe, and the
    // callback runs before validate() returns.
    EXPECT_EQ(validated, 1);
    EXPECT_EQ(manager().status(), Status::permissionRequired);
    EXPECT_FALSE(manager().isValidating());
    EXPECT_EQ(manager().identity(), DestinationIdentity::empty());
    // The refused attempt is counted as a start but was never opened, so it has no end. That is
    // the single difference between the two counters.
    EXPECT_EQ(scopeEnds, scopeStarts - 1);
}

TEST_F(ExportDestinationManagerTest, TheFirstFolderDefinesTheStableIdThatARemountAndAnUnplugKeep)
{
    volumes.mount(path("drive"), QStringLiteral("ext4"), QStringLiteral("sdb1"), QStringLiteral("ABCD-1234"));
    useFolder(path("drive/Backups"));
    const QString stableId = stableIdOf("drive/Backups");
    EXPECT_EQ(manager().identity().stableId, stableId);
    EXPECT_EQ(defaults.stringValue(kStableIdKey), stableId);
    EXPECT_EQ(manager().status(), Status::ready);

    // The next launch finds the drive mounted under another name.
    ASSERT_TRUE(QDir().rename(path("drive"), path("drive 1")));
    volumes.unmount(path("drive"));
    // Mounted this time without a volume UUID. The id still has to match, which shows that it
    // comes from the stored value and not from a new calculation.
    volumes.mount(path("drive 1"), QStringLiteral("ext4"), QStringLiteral("sdb1"));
    m_manager = makeManager();
    manager().restoreBookmark();
    settle();
    EXPECT_EQ(manager().selectedFolderURL(), path("drive 1/Backups"));
    EXPECT_EQ(manager().identity().stableId, stableId);
    EXPECT_EQ(manager().identity().fingerprint->standardizedPath, path("drive 1/Backups"));
    const auto rootIdentity = manager().validatedRootIdentity();

    ASSERT_TRUE(QDir().rename(path("drive 1"), path("unplugged")));
    revalidate();
    EXPECT_EQ(manager().status(), Status::unreachable);
    // Only away: the destination keeps its id, and has no fingerprint while nothing of it can be read.
    EXPECT_EQ(manager().identity(), (DestinationIdentity{stableId, std::nullopt}));
    EXPECT_EQ(manager().persistedStableId(), stableId);
    // The recorded root survives the absence, so that the folder can be recognised when the drive
    // returns.
    EXPECT_EQ(manager().validatedRootIdentity(), rootIdentity);
    // The count is taken first because the check must answer false for a folder known to be away
    // without touching the disk.
    const int reads = fileSystem->callCount(test::FakeFileIOService::Operation::directoryIdentity);
    EXPECT_FALSE(run(manager().checkRootIdentity()));
    EXPECT_EQ(fileSystem->callCount(test::FakeFileIOService::Operation::directoryIdentity), reads);
}

TEST_F(ExportDestinationManagerTest, AFolderInTheTrashIsUnreachable)
{
    useFolder(path("drive/Backups"));
    // The folder can still be read in the trash, but exporting into it would be pointless, so it
    // is handled as if it were gone.
    fileSystem->setInTrash(true);
    revalidate();
    EXPECT_EQ(manager().status(), Status::unreachable);
    EXPECT_FALSE(manager().isAvailable());
}

TEST_F(ExportDestinationManagerTest, AFolderRenamedInPlaceIsAdoptedWithTheMovedNotice)
{
    useFolder(path("drive/Backups"));
    const auto stableId = manager().identity().stableId;
    ASSERT_TRUE(QDir().rename(path("drive/Backups"), path("drive/Moved")));
    // The check itself finds the folder under its new name and adopts it, yet answers false, so a
    // caller does not go on with the path it had. The next check passes and clears the notice.
    EXPECT_FALSE(run(manager().checkRootIdentity()));
    EXPECT_EQ(manager().selectedFolderURL(), path("drive/Moved"));
    EXPECT_EQ(manager().moveFeedback().notice(), QString::fromLatin1(ExportDestinationManager::kMovedNotice));
    EXPECT_EQ(manager().status(), Status::ready);
    EXPECT_EQ(manager().identity().stableId, stableId);

    EXPECT_TRUE(run(manager().checkRootIdentity()));
    EXPECT_FALSE(manager().moveFeedback().notice());
    EXPECT_EQ(scopeStarts, scopeEnds);
}

TEST_F(ExportDestinationManagerTest, AFolderMadeAnewAtThePathIsNotTheDestinationUntilChosenAgain)
{
    const QString folder = path("drive/Backups");
    useFolder(folder);
    const auto stableId = manager().persistedStableId();
    const auto rootIdentity = manager().validatedRootIdentity();
    // Made while the old one still exists, so that it cannot get the old inode.
    ASSERT_TRUE(QDir().mkpath(path("drive/New")));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().rename(path("drive/New"), folder));

    EXPECT_FALSE(run(manager().checkRootIdentity()));
    EXPECT_EQ(manager().status(), Status::permissionRequired);
    EXPECT_EQ(manager().identity(), DestinationIdentity::empty());
    // The id remains stored although the current identity is empty, so choosing the folder again
    // can still continue the old destination.
    EXPECT_EQ(manager().persistedStableId(), stableId);
    EXPECT_EQ(defaults.stringValue(kStableIdKey), *stableId);
    // The strange folder must not become the new reference. If it did, the next check would
    // compare it with itself and pass.
    EXPECT_EQ(manager().validatedRootIdentity(), rootIdentity);

    panel.answer = folder;
    // The path is the same but the folder is not, so the evidence is ambiguous and the user is
    // asked once. The answer makes the folder at the old path valid, with a new root identity.
    alert.answer = Decision::newDestination;
    run(manager().chooseFolder());
    settle();
    EXPECT_EQ(panel.shownNear, folder);
    EXPECT_EQ(alert.asked, QStringList{folder});
    EXPECT_EQ(manager().status(), Status::ready);
    EXPECT_NE(manager().validatedRootIdentity(), rootIdentity);
}

TEST_F(ExportDestinationManagerTest, AFolderMadeAgainUnderTheOldInodeIsNotTheDestination)
{
    const QString folder = path("drive/Backups");
    useFolder(folder);
    const auto rootIdentity = manager().validatedRootIdentity();
    // With the inode reused, the birth time is what tells the two folders apart, so the test makes
    // sense only where the file system reports one.
    ASSERT_TRUE(rootIdentity && rootIdentity->birthNanoseconds);
    if (!test::remakeFolderUnderItsInode(folder))
        GTEST_SKIP() << "the file system gave the new folder another inode";

    EXPECT_FALSE(run(manager().checkRootIdentity()));
    EXPECT_EQ(manager().status(), Status::permissionRequired);
    EXPECT_EQ(manager().validatedRootIdentity(), rootIdentity);

    // A fresh manager has no memory of the earlier refusal and must reach its own from what is
    // stored.
    m_manager = makeManager();
    manager().restoreBookmark();
    settle();
    EXPECT_NE(manager().status(), Status::ready);
    EXPECT_FALSE(run(manager().checkRootIdentity()));
    // Hidden and system entries are included, so this proves that nothing was written into the
    // refused folder.
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// Inode, size and dates can all come back in a folder made anew: its birth time tells.
TEST_F(ExportDestinationManagerTest, AFolderMadeAnewWithTheOldInodeIsStillAReplacedFolder)
{
    const QString folder = path("drive/Backups");
    useFolder(folder);
    const auto rootIdentity = manager().validatedRootIdentity();
    ASSERT_TRUE(rootIdentity);
    // The replacement must have a visibly later birth time before the swap; with equal times
    // nothing would be left to tell the folders apart.
    ASSERT_TRUE(test::makeFolderBornAfter(path("drive/New"), folder)) << "no later birth time showed";
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().rename(path("drive/New"), folder));
    replug->poseAs(folder, *rootIdentity);

    EXPECT_FALSE(run(manager().checkRootIdentity()));
    EXPECT_EQ(manager().status(), Status::permissionRequired);
    EXPECT_EQ(manager().identity(), DestinationIdentity::empty());
    EXPECT_EQ(manager().validatedRootIdentity(), rootIdentity);
}

TEST_F(ExportDestinationManagerTest, TheSameFolderUnderANewDeviceNumberStillPasses)
{
    useFolder(path("drive/Backups"));
    const auto stableId = manager().identity().stableId;
    const auto rootIdentity = manager().validatedRootIdentity();
    // Shifts the reported device number by 7, so a recorded device of 50 would now read as 57,
    // while the folder stays the same.
    replug->deviceShift = 7;

    // The recorded root no longer matches, so this call answers false but validates again and
    // records the new device number. The check at the end then passes.
    EXPECT_FALSE(run(manager().checkRootIdentity()));
    EXPECT_EQ(manager().status(), Status::ready);
    EXPECT_EQ(manager().identity().stableId, stableId);
    ASSERT_TRUE(manager().validatedRootIdentity());
    EXPECT_EQ(manager().validatedRootIdentity()->device, rootIdentity->device + 7);
    EXPECT_FALSE(manager().moveFeedback().notice());
    EXPECT_TRUE(run(manager().checkRootIdentity()));
}

// exFAT through FUSE numbers folders anew at each mount: the folder's mark tells it.
TEST_F(ExportDestinationManagerTest, OnAVolumeThatRenumbersInodesAReplugKeepsTheFolderAndAFolderMadeAnewIsRefused)
{
    // The file system type given here is what makes the manager rely on a mark file in the folder,
    // whose presence is asserted below.
    volumes.mount(path("drive"), QStringLiteral("fuseblk"), QStringLiteral("loop0"), QStringLiteral("FFF6-A164"));
    const QString folder = path("drive/Backups");
    useFolder(folder);
    const auto stableId = manager().identity().stableId;
    const auto rootIdentity = manager().validatedRootIdentity();
    const QString mark = QStringLiteral("/.lumvale-folder");
    ASSERT_TRUE(QFile::exists(folder + mark));
    // Imitates a replug: the old folder is moved aside, a new one is made at its path, and the
    // mark is carried over. As the old folder still exists, the new one must get a different
    // inode. A failing step ends the chain with false.
    const auto replugged = [&] {
        return QDir().rename(folder, path("other/Backups")) && QDir().mkdir(folder)
            && QFile::rename(path("other/Backups") + mark, folder + mark);
    };
    ASSERT_TRUE(replugged());

    EXPECT_FALSE(run(manager().checkRootIdentity()));
    EXPECT_EQ(manager().status(), Status::ready);
    ASSERT_TRUE(manager().validatedRootIdentity());
    EXPECT_NE(manager().validatedRootIdentity()->inode, rootIdentity->inode);
    EXPECT_TRUE(run(manager().checkRootIdentity()));

    // Clears the place the old folder is moved to, or the second replug could not rename into it.
    ASSERT_TRUE(QDir(path("other/Backups")).removeRecursively());
    // This replug happens between two launches: the new manager has to recognise the folder by its
    // mark while restoring, without any earlier check.
    ASSERT_TRUE(replugged());
    m_manager = makeManager();
    manager().restoreBookmark();
    settle();
    EXPECT_EQ(manager().status(), Status::ready);
    EXPECT_EQ(manager().selectedFolderURL(), folder);
    EXPECT_EQ(manager().identity().stableId, stableId);
    EXPECT_TRUE(run(manager().checkRootIdentity()));

    // The folder is made again and this time the mark is not carried over, so neither the running
    // manager nor a new one accepts it.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_FALSE(run(manager().checkRootIdentity()));
    EXPECT_EQ(manager().status(), Status::permissionRequired);
    m_manager = makeManager();
    manager().restoreBookmark();
    settle();
    EXPECT_EQ(manager().status(), Status::permissionRequired);
    // A refused folder must not be given a mark, as that would make it pass for the destination
    // later.
    EXPECT_FALSE(QFile::exists(folder + mark));
}

TEST_F(ExportDestinationManagerTest, AValidationDuringTheIdentityReadGivesAtMostThreeReads)
{
    const QString folder = path("drive/Backups");
    bool interfere = false;
    bool validating = false;
    int reads = 0;
    // Each identity read starts by opening access; a validation starts right then.
    injectionPoints.validationScopeAcquirer = [&](const QString&) {
        ++scopeStarts;
        // validate() opens access through this same hook. The flag keeps that inner call from
        // starting yet another validation and from being counted as a read.
        if (interfere && !validating) {
            ++reads;
            validating = true;
            manager().validate(folder, std::nullopt, {});
            validating = false;
        }
        return true;
    };
    useFolder(folder);
    // Switched on after the folder has been selected, so the setup runs undisturbed and the count
    // covers the check alone.
    interfere = true;
    EXPECT_TRUE(run(manager().checkRootIdentity()));
    // Each interfering validation makes the read in progress outdated and it is repeated, but not
    // without end: the third read is the last and the check still passes.
    EXPECT_EQ(reads, 3);
}

TEST_F(ExportDestinationManagerTest, EvidenceAndAnswerDecideTheDestinationAndTheImportOffer)
{
    // Where no question is expected, the prepared answer is the opposite of the expected decision,
    // so consulting the alert by mistake would show up as a wrong id. The import offer appears
    // just when an ambiguous folder is declared to be the same.
    const struct {
        Evidence evidence;
        Decision answer;
        bool asked;
        Decision decision;
        bool offered;
    } cases[] = {
        {Evidence::sameAsStored, Decision::newDestination, false, Decision::sameDestination, false},
        {Evidence::differentFromStored, Decision::sameDestination, false, Decision::newDestination, false},
        {Evidence::noStoredBookmark, Decision::sameDestination, false, Decision::newDestination, false},
        {Evidence::ambiguous, Decision::sameDestination, true, Decision::sameDestination, true},
        {Evidence::ambiguous, Decision::newDestination, true, Decision::newDestination, false},
    };
    const QString firstId = stableIdOf("drive/Backups");
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.evidence) * 10 + int(c.answer));
        // Without this the id from the round before would be kept, and the first folder would not
        // define it anew.
        defaults.removeValue(kStableIdKey);
        injectionPoints.sameFolderEvidenceProvider = [&](const QString&) { return c.evidence; };
        m_manager = makeManager();
        int offers = 0;
        manager().setOnAmbiguousSameFolderChosen([&] { ++offers; });
        useFolder(path("drive/Backups"));
        // Selecting the first folder can make an offer of its own, so counting starts again here.
        offers = 0;
        alert.asked.clear();
        alert.answer = c.answer;
        panel.answer = path("other");
        run(manager().chooseFolder());
        settle();
        EXPECT_EQ(alert.asked.size(), c.asked ? 1 : 0);
        EXPECT_EQ(manager().selectedFolderURL(), path("other"));
        // As the same destination, "other" carries on with the id of the first folder; as a new
        // one, it gets the id of its own fingerprint.
        EXPECT_EQ(manager().identity().stableId,
                  c.decision == Decision::sameDestination ? firstId : stableIdOf("other"));
        EXPECT_EQ(offers, c.offered ? 1 : 0);
    }
}

TEST_F(ExportDestinationManagerTest, AQuestionEndedWithoutAnAnswerAppliesNothing)
{
    injectionPoints.sameFolderEvidenceProvider = [](const QString&) { return Evidence::ambiguous; };
    useFolder(path("drive/Backups"));
    const QVariant bookmark = defaults.value(kBookmarkKey);
    const QVariant stableId = defaults.value(kStableIdKey);
    // Guards the comparison below: two missing values would be equal and prove nothing.
    ASSERT_TRUE(stableId.isValid());
    alert.endsUnanswered = true;
    panel.answer = path("other");
    // The cancellation reaches the caller as an exception. The stored values are compared
    // afterwards, since neither the bookmark nor the id may have been written before the answer
    // was known.
    EXPECT_THROW(run(manager().chooseFolder()), CancellationError);
    settle();
    EXPECT_EQ(alert.asked.size(), 1);
    EXPECT_EQ(defaults.value(kBookmarkKey), bookmark);
    EXPECT_EQ(defaults.value(kStableIdKey), stableId);
    EXPECT_EQ(manager().selectedFolderURL(), path("drive/Backups"));
}

TEST_F(ExportDestinationManagerTest, TheStoredBookmarkGivesTheEvidence)
{
    EXPECT_EQ(manager().sameFolderEvidence(path("other")), Evidence::noStoredBookmark);
    useFolder(path("drive/Backups"));
    EXPECT_EQ(manager().sameFolderEvidence(path("drive/Backups")), Evidence::sameAsStored);
    EXPECT_EQ(manager().sameFolderEvidence(path("other")), Evidence::differentFromStored);

    // While this is false the provider reports no file identity, as on a file system that has
    // none, and the evidence has to come from the paths.
    bool identifiers = false;
    injectionPoints.fileIdentifierProvider = [&](const QString& folder) -> std::optional<FileItemIdentity> {
        return identifiers ? fileSystem->directoryIdentity(folder, true) : std::nullopt;
    };
    m_manager = makeManager();
    ASSERT_TRUE(QFile::link(path("drive/Backups"), path("link")));
    // The link leads to the stored folder, so it counts as the same even without identities.
    // Another path proves nothing then, which is why "other" is ambiguous and not different.
    EXPECT_EQ(manager().sameFolderEvidence(path("link")), Evidence::sameAsStored);
    EXPECT_EQ(manager().sameFolderEvidence(path("other")), Evidence::ambiguous);

    ASSERT_TRUE(QDir(path("drive")).removeRecursively());
    // Identities are available again, but the stored folder is gone, so there is nothing to
    // compare the candidate with.
    identifiers = true;
    EXPECT_EQ(manager().sameFolderEvidence(path("other")), Evidence::ambiguous);
}

TEST_F(ExportDestinationManagerTest, ABookmarkThatCannotBeSavedKeepsThePreviousFolder)
{
    useFolder(path("drive/Backups"));
    const int starts = scopeStarts;
    failBookmarkSaves = true;
    panel.answer = path("other");
    run(manager().chooseFolder());
    EXPECT_EQ(manager().status(), Status::bookmarkSaveFailed);
    EXPECT_EQ(manager().selectedFolderURL(), path("drive/Backups"));
    EXPECT_FALSE(manager().isValidating());
    // Saving comes before validating: after the failed save no access was opened, and the previous
    // folder stays selected with its bookmark untouched.
    EXPECT_EQ(scopeStarts, starts);
    EXPECT_EQ(bookmarks->resolve(defaults.dataValue(kBookmarkKey)).path, path("drive/Backups"));
    EXPECT_FALSE(run(manager().selectFolder(path("other"))));
    EXPECT_EQ(run(manager().startOverWithSelectedFolder()), std::nullopt);
}

TEST_F(ExportDestinationManagerTest, SelectingAndStartingOverReportTheirOutcome)
{
    int offers = 0;
    manager().setOnAmbiguousSameFolderChosen([&] { ++offers; });
    // Nothing is selected, so there is nothing to start over with; the empty result is kept apart
    // from true and false.
    EXPECT_EQ(run(manager().startOverWithSelectedFolder()), std::nullopt);

    EXPECT_TRUE(run(manager().selectFolder(path("drive/Backups"))));
    EXPECT_EQ(offers, 1);
    // True comes back because the folder's own id is already the stored one. Further down, false
    // goes with an id that is replaced.
    EXPECT_EQ(run(manager().startOverWithSelectedFolder()), true);

    // Continued as the same destination, the folder keeps the first folder's id until started over.
    EXPECT_TRUE(run(manager().selectFolder(path("other"))));
    EXPECT_EQ(manager().identity().stableId, stableIdOf("drive/Backups"));
    EXPECT_EQ(run(manager().startOverWithSelectedFolder()), false);
    EXPECT_EQ(manager().identity().stableId, stableIdOf("other"));

    probe->setStatus(Status::unreachable);
    EXPECT_EQ(run(manager().startOverWithSelectedFolder()), true);
    // The selection reports false because the folder does not validate as usable. It makes no
    // offer either: the count stays at 2, one for each successful selection.
    EXPECT_FALSE(run(manager().selectFolder(path("drive/Backups"))));
    EXPECT_EQ(offers, 2);
}

TEST_F(ExportDestinationManagerTest, ScreenshotModeIsAReadyFolderWithAnIdentityThatTouchesNothing)
{
    manager().configureScreenshotMode(QStringLiteral("Backup Folder"));
    EXPECT_EQ(manager().selectedFolderURL(), QStringLiteral("/var/lumvale-screenshot-mode/Backup Folder"));
    EXPECT_EQ(manager().status(), Status::ready);
    EXPECT_TRUE(manager().canExport());
    // SHA-256 of a NUL and the path, as for a folder on a volume without a UUID.
    EXPECT_EQ(manager().identity().stableId,
              QStringLiteral("4a8302d21647689151c338eb696e764c7dcc6a0eb35d3f9b1e38e2e1dddde017"));
    ASSERT_TRUE(manager().identity().fingerprint);
    EXPECT_EQ(manager().identity().fingerprint->standardizedPath, *manager().selectedFolderURL());
    // The mode must leave no trace: no setting is stored and the folder it names is not created.
    EXPECT_TRUE(defaults.keys().isEmpty());
    EXPECT_FALSE(QFile::exists(*manager().selectedFolderURL()));
}

TEST_F(ExportDestinationManagerTest, MountsUnmountsAndRemountsRevalidateTheSelectedFolder)
{
    // Reads the fixture's mount table, and the signals are emitted by hand, so no real mount is
    // involved.
    MountTableWatcher watcher(volumes.sources().mountTablePath);
    auto dependencies = ExportDestinationManager::Dependencies{&defaults, fileSystem, probe, bookmarks,
                                                               &panel,    &alert,     &watcher};
    m_manager = std::make_unique<ExportDestinationManager>(dependencies, ExportDestinationManager::InjectionPoints{});
    manager().installVolumeObservers();
    emit watcher.mounted(QStringLiteral("/media/x"));
    test::settle();
    // Without a selected folder a mount gives the manager nothing to validate.
    EXPECT_FALSE(manager().isValidating());

    ASSERT_TRUE(run(manager().selectFolder(path("drive/Backups"))));
    probe->setStatus(Status::unreachable);
    // The path has nothing to do with the selected folder: a mount event leads to a new validation
    // wherever it happened.
    emit watcher.unmounted(QStringLiteral("/media/x"));
    test::settle();
    settle();
    EXPECT_EQ(manager().status(), Status::unreachable);

    probe->setStatus(Status::readOnly);
    emit watcher.remounted(QStringLiteral("/media/x"));
    test::settle();
    settle();
    EXPECT_EQ(manager().status(), Status::readOnly);
}

// Another volume mounted while the chosen folder is validated revalidates that same
// folder: the selection still succeeds once the last validation has settled.
TEST_F(ExportDestinationManagerTest, AMountDuringTheSelectionsValidationStillSelectsTheFolder)
{
    MountTableWatcher watcher(volumes.sources().mountTablePath);
    auto dependencies = ExportDestinationManager::Dependencies{&defaults, fileSystem, probe, bookmarks,
                                                               &panel,    &alert,     &watcher};
    ExportDestinationManager::InjectionPoints points;
    int scopes = 0;
    points.validationScopeAcquirer = [&watcher, &scopes](const QString&) {
        // Just the first access emits the signal. The validation it triggers opens access again,
        // and emitting each time would go on without end.
        if (++scopes == 1)
            emit watcher.mounted(QStringLiteral("/media/other"));
        return true;
    };
    m_manager = std::make_unique<ExportDestinationManager>(dependencies, points);
    manager().installVolumeObservers();
    EXPECT_TRUE(run(manager().selectFolder(path("drive/Backups"))));
    // One access belongs to the selection's own validation and at least one more to that caused by
    // the mount, which shows that the two really overlapped.
    EXPECT_GE(scopes, 2);
    EXPECT_EQ(manager().status(), Status::ready);
}

// The re-checks of an away or read-only folder, over a manual clock.
class DestinationRecheckTest : public ExportDestinationManagerTest {
protected:
    void SetUp() override
    {
        ExportDestinationManagerTest::SetUp();
        // Puts the manual clock behind the re-checks, so the time between two looks passes when
        // advance() says so.
        recheckClock = std::make_shared<SystemAutoSyncClock>(clock);
    }
    void advance(double seconds)
    {
        // Drained before moving the clock, so that the wait for the next look has been set up, and
        // again afterwards, so that a look which fell due has finished.
        drain();
        clock->advance(seconds);
        drain();
    }
    int rootReads() const { return fileSystem->callCount(test::FakeFileIOService::Operation::directoryIdentity); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(1000));
};

TEST_F(DestinationRecheckTest, AnAwayFolderIsLookedAtOnABackoffAndValidatedOnceBack)
{
    useFolder(path("drive/Backups"));
    const auto stableId = manager().identity().stableId;
    ASSERT_TRUE(QDir().rename(path("drive"), path("unplugged")));
    revalidate();
    ASSERT_EQ(manager().status(), Status::unreachable);

    // One read of the root per look, after 2, 5, 10 and then every 30 seconds.
    for (const double delay : {2.0, 5.0, 10.0, 30.0, 30.0}) {
        SCOPED_TRACE(delay);
        const int reads = rootReads();
        // Stops half a second short, then completes the delay: for the first entry nothing is read
        // at 1.5 seconds and one read follows at 2.0. Together the two steps pin down the exact
        // moment.
        advance(delay - 0.5);
        EXPECT_EQ(rootReads(), reads);
        advance(0.5);
        EXPECT_EQ(rootReads(), reads + 1);
        EXPECT_EQ(manager().status(), Status::unreachable);
    }

    ASSERT_TRUE(QDir().rename(path("unplugged"), path("drive")));
    // The folder returned between two looks, so it takes the next 30 second step to notice it.
    advance(30);
    settle();
    EXPECT_EQ(manager().status(), Status::ready);
    EXPECT_TRUE(manager().canExport());
    EXPECT_EQ(manager().identity().stableId, stableId);
    EXPECT_TRUE(manager().identity().fingerprint);
    // Usable again, the folder is not looked at any more.
    const int reads = rootReads();
    // Long enough for four more looks at the 30 second pace, had they not been stopped.
    advance(120);
    EXPECT_EQ(rootReads(), reads);
}

TEST_F(DestinationRecheckTest, AnAttemptToExportLooksAtAReadOnlyFolderAgain)
{
    useFolder(path("drive/Backups"));
    probe->setStatus(Status::readOnly);
    revalidate();
    ASSERT_EQ(manager().status(), Status::readOnly);
    // The folder becomes writable without the manager being told. The check validates a read-only
    // folder again and passes in the same call, whereas one known to be away is refused without a
    // look.
    probe->setStatus(std::nullopt);
    EXPECT_TRUE(run(manager().checkRootIdentity()));
    EXPECT_EQ(manager().status(), Status::ready);
}

// A real remount of a mounted file system: the mount table tells, and the folder
// is writable again without anything else asking.
TEST_F(DestinationRecheckTest, ARemountReadOnlyAndReadWriteIsSeen)
{
    const QString point = path("mnt");
    ASSERT_TRUE(QDir().mkpath(point));
    const QByteArray mountPoint = point.toLocal8Bit();
    // A real mount needs privileges that the test process may not have; without them the test is
    // skipped and does not fail.
    if (::mount("lumvale-test", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(errno);
    // Runs on each way out from here on, a failed assertion included. MNT_DETACH lets the unmount
    // succeed even while something below the mount point is still open.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    ASSERT_TRUE(QDir().mkpath(point + u"/Backups"_qs));
    MountTableWatcher watcher;
    ExportDestinationManager::Dependencies dependencies{&defaults, fileSystem, probe, bookmarks,
                                                        &panel,    &alert,     &watcher};
    m_manager = std::make_unique<ExportDestinationManager>(std::move(dependencies));
    manager().installVolumeObservers();
    useFolder(point + u"/Backups"_qs);
    ASSERT_EQ(manager().status(), Status::ready);

    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly);
        // A remount takes neither source nor type, so both are null. The flags replace the earlier
        // ones, so leaving out MS_RDONLY in the second round makes the file system writable again.
        ASSERT_EQ(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), "size=1m"),
                  0)
            << std::strerror(errno);
        const Status expected = readOnly ? Status::readOnly : Status::ready;
        // Nothing here asks for a validation. The loop just waits until the manager has noticed
        // the change by itself, or until the deadline fails the test.
        EXPECT_TRUE(test::detail::spinUntil([&] { return !manager().isValidating() && manager().status() == expected; },
                                            QDeadlineTimer(test::defaultRunDeadline)));
    }
}

} // namespace
} // namespace lv
