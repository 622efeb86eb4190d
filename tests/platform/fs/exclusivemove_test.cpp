/*
 * Checks moves and copies that must not replace whatever already has the destination name.
 * moveExclusively and copyFileExclusively run in a plain temporary folder;
 * moveFileOverReservation, which first takes the name with an empty file and then renames over it,
 * runs with a hook that interferes between the two steps. The last test mounts an exFAT volume,
 * where moveExclusively has to go by reservation. A file that arrives must have the source's whole
 * contents and its modification time.
 */
#include "platform/core/error.h"
#include "platform/fs/exclusivemove.h"
#include "platform/fs/syscalls.h"
#include "support/loopvolume.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace lv {
namespace {

// 2024-05-17 10:00:00 UTC, an even second as FAT keeps it.
constexpr qint64 kDated = 1715940000;

class ExclusiveMoveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }
    QString path(const char* relative) const { return root.filePath(QLatin1String(relative)); }
    void writeFile(const char* relative, const QByteArray& contents) const
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QByteArray contents(const char* relative) const
    {
        QFile file(path(relative));
        // A missing file gives the same empty result as an empty one, so an empty array does not
        // prove that the file exists.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    qint64 modificationSeconds(const char* relative) const
    {
        struct stat status {};
        return sys::statPath(path(relative), false, status) == 0 ? status.st_mtim.tv_sec : -1;
    }

    QTemporaryDir root;
};

TEST_F(ExclusiveMoveTest, NeverReplacesFilesOrFolders)
{
    writeFile("new", "new");
    writeFile("taken", "mine");
    ASSERT_TRUE(QDir().mkpath(path("legacy/records")));
    writeFile("legacy/records/log", "history");
    // An empty folder is the telling case: plain rename(2) puts a folder over an empty one without
    // any error.
    ASSERT_TRUE(QDir().mkpath(path("current")));

    const struct {
        const char* source;
        const char* destination;
        int error;
    } refusals[] = {{"new", "taken", EEXIST}, {"legacy", "current", EEXIST}, {"missing", "free", ENOENT}};
    for (const auto& c : refusals) {
        try {
            moveExclusively(path(c.source), path(c.destination));
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.source << " moved";
        } catch (const Error& error) {
            EXPECT_TRUE(error.isPosix(c.error)) << c.source << ": " << error.code();
        }
    }
    EXPECT_EQ(contents("taken"), "mine");
    EXPECT_TRUE(QDir(path("current")).isEmpty());

    moveExclusively(path("legacy"), path("moved"));
    EXPECT_EQ(contents("moved/records/log"), "history");
    EXPECT_FALSE(QFile::exists(path("legacy")));
}

TEST_F(ExclusiveMoveTest, ExclusiveCopyKeepsATakenNameAndLeavesNoPartialFile)
{
    writeFile("source", QByteArray(3 << 20, 'x'));
    writeFile("taken", "mine");
    EXPECT_THROW(copyFileExclusively(path("source"), path("taken")), Error);
    EXPECT_EQ(contents("taken"), "mine");
    // Set once the file is written and closed, as a later write would stamp it with the current
    // time.
    ASSERT_EQ(sys::setModificationTime(path("source"), kDated, 0), 0);
    copyFileExclusively(path("source"), path("copy"));
    EXPECT_EQ(contents("copy"), contents("source"));
    EXPECT_EQ(modificationSeconds("copy"), kDated);
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    // A folder cannot be copied as a file. The call must fail and also leave nothing under the new
    // name.
    EXPECT_THROW(copyFileExclusively(path("folder"), path("folder-copy")), Error);
    EXPECT_FALSE(QFile::exists(path("folder-copy")));
}

// Where neither exclusive rename nor hard links exist, the name holds the empty
// reservation or the whole dated file, never a part of it, and nothing that
// appeared under the name meanwhile is replaced.
TEST_F(ExclusiveMoveTest, ReservedNameHoldsNothingOrTheWholeFile)
{
    const struct {
        const char* name;
        // Between the reservation and the rename; a throw stands for a stop.
        std::function<void(const QString& destination)> meanwhile;
        // Contents of the final name afterwards: the whole file, the empty reservation, or what
        // the other program put there.
        QByteArray left;
        bool moved;
    } cases[] = {
        {"undisturbed", [](const QString&) {}, "whole file", true},
        {"stopped", [](const QString&) { throw std::runtime_error("stopped"); }, "", false},
        {"written into by another program",
         [](const QString& destination) {
             // Appending keeps the reserved file and changes only its size and contents; the next
             // case instead puts a different file under the name.
             QFile file(destination);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("theirs");
         },
         "theirs", false},
        {"replaced by another program",
         [](const QString& destination) {
             // This file is empty like the reservation, so size and contents give nothing away.
             // The move has to notice that the name now belongs to another file.
             const QString other = destination + u".other"_qs;
             QFile file(other);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_EQ(sys::renameReplacing(other, destination), 0);
         },
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier case leaves a file here, and a taken name would make the next reservation
        // fail before the hook runs.
        QFile::remove(path("final"));
        writeFile("staged", "whole file");
        ASSERT_EQ(sys::setModificationTime(path("staged"), kDated, 0), 0);
        try {
            moveFileOverReservation(path("staged"), path("final"), [&] { c.meanwhile(path("final")); });
            EXPECT_TRUE(c.moved);
        } catch (const Error& error) {
            EXPECT_FALSE(c.moved);
            // Interference is reported with the same error that moveExclusively gives for a taken
            // name. The stopped case comes out as the hook's own exception instead.
            EXPECT_TRUE(error.isPosix(EEXIST)) << error.code();
        } catch (const std::runtime_error&) {
            EXPECT_FALSE(c.moved);
        }
        EXPECT_EQ(contents("final"), c.left);
        // The source goes away only with a completed move, so a stopped or refused one can be
        // tried again.
        EXPECT_EQ(QFile::exists(path("staged")), !c.moved);
        if (c.moved) {
            EXPECT_EQ(modificationSeconds("final"), kDated);
        }
    }
    // The last case left a file under "final", so this call is refused although nothing
    // interferes.
    writeFile("staged", "whole file");
    EXPECT_THROW(moveFileOverReservation(path("staged"), path("final")), Error);
    EXPECT_EQ(contents("staged"), "whole file");
}

// exFAT through its FUSE driver refuses both renameat2 without replacing and
// hard links: the move goes by reservation there.
TEST(ExclusiveMoveOnExfat, MovesWholeDatedFilesAndNeverReplaces)
{
    QString whyNot;
    const auto volume = test::LoopVolume::mount(test::LoopVolume::Type::exfat, whyNot);
    if (!volume)
        GTEST_SKIP() << "no exFAT volume: " << whyNot.toStdString();
    const QString root = volume->path();
    // Returns nothing, as ASSERT_TRUE needs. A failed check leaves only the lambda, not the test.
    const auto write = [](const QString& file, const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };
    write(root + u"/staged"_qs, QByteArray(1 << 20, 'p'));
    ASSERT_EQ(sys::setModificationTime(root + u"/staged"_qs, kDated, 0), 0);
    write(root + u"/taken"_qs, "mine");
    // Makes sure that this volume refuses both direct ways. If one of them worked, the moves below
    // would pass without testing the reservation, and "staged" would no longer be the only name of
    // the file.
    ASSERT_EQ(sys::renameNoReplace(root + u"/staged"_qs, root + u"/probe"_qs), EINVAL);
    ASSERT_TRUE(isRefusedHardLink(sys::hardLink(root + u"/staged"_qs, root + u"/probe"_qs)));

    EXPECT_THROW(moveExclusively(root + u"/staged"_qs, root + u"/taken"_qs), Error);
    moveExclusively(root + u"/staged"_qs, root + u"/IMG_0001.HEIC"_qs);

    struct stat status {};
    ASSERT_EQ(sys::statPath(root + u"/IMG_0001.HEIC"_qs, false, status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, kDated);
    QFile moved(root + u"/IMG_0001.HEIC"_qs);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray(1 << 20, 'p'));
    EXPECT_FALSE(QFile::exists(root + u"/staged"_qs));
    QFile taken(root + u"/taken"_qs);
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), "mine");
}

} // namespace
} // namespace lv
