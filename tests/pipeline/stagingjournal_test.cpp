/*
 * Checks the journal that records staging files per destination, so that files left by one process
 * can be removed by a later one. Tests either write journal lines by hand, as an earlier process
 * would have, or let one StagingJournal add entries, and then sweep and compare both the backup
 * folder and the journal's bytes. A journal object leaves its own entries alone until they are
 * released, while a second object on the same folder treats them as left over. Renaming the root
 * away and back plays a destination that is unplugged and returns.
 */
#include "pipeline/stagingjournal.h"

#include "pipeline/stagingfilenames.h"
#include "platform/core/json.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::readFile;
using test::writeFile;

// Differs from the id a journal under test gives itself, so lines with it belong to another
// process.
constexpr auto kEarlier = "9D1C4B2A-0000-4000-8000-000000000001";

// Puts n in front of the fixed rest, so staging(1) contains "1F6A2C1E". A single digit keeps the
// name in the staging form.
QString staging(int n)
{
    return QStringLiteral(".lumvale-%1F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp").arg(n);
}

// The folder goes in as raw JSON text, so callers escape it themselves: "2024\\/05" in C++ is
// written as 2024\/05 and read as 2024/05.
QByteArray added(const char* folder, const QString& name, const char* process = kEarlier)
{
    return QByteArrayLiteral(R"({"add":{"folder":")") + folder + R"(","name":")" + name.toUtf8()
        + R"(","process":")" + process + "\"}}\n";
}

// Compared byte for byte with what drop() appends, so the spacing and the final newline matter.
QByteArray dropped(const QString& name)
{
    return QByteArrayLiteral(R"({"drop":{"name":")") + name.toUtf8() + "\"}}\n";
}

class StagingJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        for (const char* folder : {"2024/05", "2019/01/videos", "Collections/Albums/A", "outside"})
            ASSERT_TRUE(QDir().mkpath(root + u'/' + QLatin1String(folder)));
        // Lies beside the root and not in it, so the journal stays reachable while the root is
        // renamed away.
        ASSERT_TRUE(QDir().mkpath(journalFolder));
    }

    QString at(const char* folder, const QString& name) const
    {
        return root + u'/' + QLatin1String(folder) + u'/' + name;
    }
    void leave(const char* folder, const QString& name) const { writeFile(at(folder, name), "left"); }
    bool exists(const char* folder, const QString& name) const { return QFileInfo::exists(at(folder, name)); }
    // One file per destination id, here D1.
    QString journalPath() const { return journalFolder + QStringLiteral("/D1.jsonl"); }

    // Declared first because the two paths below are built from it.
    QTemporaryDir m_temporary;
    const QString root = m_temporary.path() + QStringLiteral("/Backup");
    const QString journalFolder = m_temporary.path() + QStringLiteral("/state/StagingFiles");
};

TEST_F(StagingJournalTest, ASweepRemovesWhatEarlierProcessesJournalledInAnyFolderAndNothingElse)
{
    leave("2024/05", staging(1));
    leave("2019/01/videos", staging(2));
    // Has no entry of its own and is expected to go along with staging(2).
    leave("2019/01/videos", StagingFileNames::heicSourceName(staging(2)));
    leave("Collections/Albums/A", staging(3));
    leave("2024/05", staging(4));
    leave("2024/05", staging(5));
    leave("2024/05", QStringLiteral("IMG_0001.JPG"));
    leave("outside", staging(6));
    ASSERT_TRUE(QDir().mkpath(at("2024/05", staging(7))));
    // An entry that names this link as its folder would reach staging(6) if the link were
    // followed.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside"), root + QStringLiteral("/2024/linked")));
    // Mixes good entries with ones to be refused: a dropped name, a photo's name, a way out by
    // "..", a linked folder and a directory. The last line breaks off halfway, as after an
    // interrupted write, and must not spoil those before it.
    writeFile(journalPath(),
              added("2024\\/05", staging(1)) + added("2019\\/01\\/videos\\/", staging(2))
                  + added("Collections\\/Albums\\/A", staging(3)) + added("2024\\/05", staging(4))
                  + dropped(staging(4)) + added("2024\\/05", QStringLiteral("IMG_0001.JPG"))
                  + added("..\\/outside", staging(6)) + added("2024\\/linked", staging(6))
                  + added("2024\\/05", staging(7)) + R"({"add":{"folder":"2024\/05","name":".lumvale-5F6A)");

    StagingJournal journal(journalFolder);
    // staging(1), staging(2) with its side file, and staging(3) make 4.
    EXPECT_EQ(journal.sweep(QStringLiteral("D1"), root), 4);

    EXPECT_FALSE(exists("2024/05", staging(1)));
    EXPECT_FALSE(exists("2019/01/videos", staging(2)));
    EXPECT_FALSE(exists("2019/01/videos", StagingFileNames::heicSourceName(staging(2))));
    EXPECT_FALSE(exists("Collections/Albums/A", staging(3)));
    // Dropped, never journalled, not a staging name, out of the root, or not a file.
    EXPECT_TRUE(exists("2024/05", staging(4)));
    EXPECT_TRUE(exists("2024/05", staging(5)));
    EXPECT_TRUE(exists("2024/05", QStringLiteral("IMG_0001.JPG")));
    EXPECT_TRUE(exists("outside", staging(6)));
    EXPECT_TRUE(exists("2024/05", staging(7)));
    // Refused entries are forgotten along with the swept ones, so the second sweep finds nothing
    // left to do.
    EXPECT_EQ(readFile(journalPath()), QByteArray());
    EXPECT_EQ(journal.sweep(QStringLiteral("D1"), root), 0);
}

TEST_F(StagingJournalTest, ItsOwnFilesAreLeftToTheNextProcess)
{
    StagingJournal first(journalFolder);
    // Given with a trailing slash, which the recorded folder checked below no longer has.
    first.add(QStringLiteral("D1"), QStringLiteral("2024/05/"), staging(1));
    leave("2024/05", staging(1));
    first.add(QStringLiteral("D1"), QStringLiteral("Collections/Albums/A"), staging(2));
    leave("Collections/Albums/A", staging(2));
    // The files exist and are journalled, yet this object added them and may still be using them.
    EXPECT_EQ(first.sweep(QStringLiteral("D1"), root), 0);
    EXPECT_TRUE(exists("2024/05", staging(1)));

    const QList<QByteArray> lines = readFile(journalPath()).split('\n');
    // Two entries, each ended by a newline, split into two lines and an empty rest.
    ASSERT_EQ(lines.size(), 3);
    const QJsonObject entry = json::asObject(json::decode(lines[0])).value(u"add").toObject();
    EXPECT_EQ(entry.keys(), (QStringList{u"folder"_qs, u"name"_qs, u"process"_qs}));
    EXPECT_EQ(entry.value(u"folder").toString(), QStringLiteral("2024/05"));
    EXPECT_EQ(entry.value(u"name").toString(), staging(1));
    // The length of a UUID written without braces.
    EXPECT_EQ(entry.value(u"process").toString().size(), 36);

    // The first journal is still alive in the same test process, so ownership goes by the journal
    // object's id and not by the running program.
    StagingJournal next(journalFolder);
    EXPECT_EQ(next.sweep(QStringLiteral("D1"), root), 2);
    EXPECT_FALSE(exists("2024/05", staging(1)));
    EXPECT_FALSE(exists("Collections/Albums/A", staging(2)));
}

TEST_F(StagingJournalTest, DroppingTheLastNameEmptiesTheJournal)
{
    StagingJournal journal(journalFolder);
    journal.add(QStringLiteral("D1"), QStringLiteral("2024/05"), staging(1));
    journal.add(QStringLiteral("D1"), QStringLiteral("2024/05"), staging(2));
    journal.drop(QStringLiteral("D1"), staging(1));
    // With staging(2) still open, the drop is appended as a line and the earlier lines stay.
    EXPECT_TRUE(readFile(journalPath()).endsWith(dropped(staging(1))));
    journal.drop(QStringLiteral("D1"), staging(2));
    // Nothing is open any more, so the content is cleared instead of growing by another line.
    EXPECT_EQ(readFile(journalPath()), QByteArray());
    // The id becomes part of a file name, and this one would lead out of the journal folder.
    EXPECT_THROW(journal.add(QStringLiteral("../D1"), QStringLiteral("2024/05"), staging(3)), Error);
}

// A file of its own that a failed commit could not reach, its root swapped away,
// is swept by this process once the folder is back, and its entry forgotten then.
TEST_F(StagingJournalTest, AReleasedFileOfItsOwnIsSweptOnceItsFolderIsBack)
{
    StagingJournal journal(journalFolder);
    journal.add(QStringLiteral("D1"), QStringLiteral("2024/05"), staging(1));
    leave("2024/05", staging(1));
    ASSERT_TRUE(QDir().rename(root, root + QStringLiteral(" away")));
    // Gives up the claim but keeps the entry, where drop() would have forgotten the file for good.
    journal.release(QStringLiteral("D1"), staging(1));
    // Removes nothing while the root is away, and must not take the missing file for one already
    // cleaned up.
    EXPECT_EQ(journal.sweep(QStringLiteral("D1"), root), 0);

    ASSERT_TRUE(QDir().rename(root + QStringLiteral(" away"), root));
    // The same object now sweeps a file it added itself, which it would have left alone without
    // the release.
    EXPECT_EQ(journal.sweep(QStringLiteral("D1"), root), 1);
    EXPECT_FALSE(exists("2024/05", staging(1)));
    EXPECT_EQ(readFile(journalPath()), QByteArray());
}

TEST_F(StagingJournalTest, EntriesOfAnUnpluggedDestinationWaitForItsReturn)
{
    leave("2024/05", staging(1));
    writeFile(journalPath(), added("2024\\/05", staging(1)));
    ASSERT_TRUE(QDir().rename(root, root + QStringLiteral(" away")));

    StagingJournal journal(journalFolder);
    EXPECT_EQ(journal.sweep(QStringLiteral("D1"), root), 0);
    // Once this name is dropped, the journal has no open entry of its own. It still may not be
    // emptied, because the earlier process's entry is waiting.
    journal.add(QStringLiteral("D1"), QStringLiteral("2024/06"), staging(2));
    journal.drop(QStringLiteral("D1"), staging(2));
    // The old line is still at the front, byte for byte, whatever was appended after it.
    EXPECT_TRUE(readFile(journalPath()).startsWith(added("2024\\/05", staging(1))));

    ASSERT_TRUE(QDir().rename(root + QStringLiteral(" away"), root));
    EXPECT_EQ(journal.sweep(QStringLiteral("D1"), root), 1);
    EXPECT_FALSE(exists("2024/05", staging(1)));
    EXPECT_EQ(readFile(journalPath()), QByteArray());
}

} // namespace
} // namespace lv
