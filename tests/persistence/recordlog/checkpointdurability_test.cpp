/*
 * Checks the order of the file steps in a checkpoint: the new snapshot is written beside the old
 * one, synced, and only then moved over it. RecordingFileIO does the real work and notes each
 * changing step first; one instance serves as both log I/O and replacer, so its single list shows
 * the order across the two interfaces. The test runs a checkpoint, looks up three entries in that
 * list and compares their positions.
 */
#include "persistence/fileiotestfolder.h"
#include "persistence/files/productionfileioservice.h"
#include "persistence/recordlog/jsonlrecordfile.h"
#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "support/asynctest.h"

#include <QMutex>
#include <QStringList>

namespace lv {
namespace {

// Carries out every file step of a record file on the real files and notes
// each one, by file name, in the order the I/O queue ran them.
class RecordingFileIO : public JSONLRecordLogIO, public AtomicFileReplacing {
public:
    // Returns a copy taken under the lock, since the file steps run on the I/O queue and not on
    // the test's thread.
    QStringList steps() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_steps;
    }

    std::optional<QByteArray> readIfPresent(const QString& path) const override { return m_logIO.readIfPresent(path); }
    void append(const QByteArray& bytes, const QString& path) const override
    {
        // Noted before the call, so a step that throws is in the list too.
        note(QStringLiteral("append"), path);
        m_logIO.append(bytes, path);
    }
    void synchronizeDirectory(const QString& path) const override
    {
        note(QStringLiteral("sync folder"), path);
        m_logIO.synchronizeDirectory(path);
    }
    void writeAtomically(const QByteArray& bytes, const QString& path) const override
    {
        note(QStringLiteral("write"), path);
        m_logIO.writeAtomically(bytes, path);
    }
    void synchronizeFile(const QString& path) const override
    {
        note(QStringLiteral("sync"), path);
        m_logIO.synchronizeFile(path);
    }
    void moveItem(const QString& source, const QString& destination) const override
    {
        note(QStringLiteral("move"), source);
        m_logIO.moveItem(source, destination);
    }
    void removeStrayTemporaries(const QString& path) const override { m_logIO.removeStrayTemporaries(path); }
    void replaceItem(const QString& temporaryPath, const QString& destinationPath) const override
    {
        note(QStringLiteral("replace"), temporaryPath + QStringLiteral(" ->"), destinationPath);
        m_replacer.replaceItem(temporaryPath, destinationPath);
    }

private:
    // Keeps what follows the last slash of each path, so the entries do not depend on the
    // temporary folder. A replacement passes its source with the arrow already attached:
    // "/x/records.json.tmp ->" and "/x/records.json" become "replace records.json.tmp ->
    // records.json".
    void note(const QString& step, const QString& path, const QString& other = {}) const
    {
        const QMutexLocker lock(&m_mutex);
        QString line = step + u' ' + path.mid(path.lastIndexOf(u'/') + 1);
        if (!other.isEmpty())
            line += u' ' + other.mid(other.lastIndexOf(u'/') + 1);
        m_steps.append(line);
    }

    // Mutable because the I/O interfaces declare their methods const, while noting a step changes
    // the list.
    mutable QMutex m_mutex;
    mutable QStringList m_steps;
    ProductionJSONLRecordLogIO m_logIO;
    ProductionFileIOService m_replacer;
};

using CheckpointDurabilityTest = test::FileIOTestFolder;

TEST_F(CheckpointDurabilityTest, TheNewSnapshotIsOnDiskBeforeItReplacesTheOldOne)
{
    using RecordFile = JSONLRecordFile<QMap<QString, qint64>, QString>;
    const auto io = std::make_shared<RecordingFileIO>();
    const QString snapshotPath = path(QStringLiteral("records.json"));
    const auto file = std::make_shared<RecordFile>(snapshotPath, path(QStringLiteral("records.jsonl")),
                                                   std::make_shared<SerialQueue>(QStringLiteral("checkpoint-test")),
                                                   std::make_shared<Logger>(QStringLiteral("RecordFile")), io, io);

    test::run(file->checkpoint({{QStringLiteral("a"), 1}}, false, false));

    const QStringList steps = io->steps();
    // indexOf gives -1 for a step that is absent. As written must be at least 0, the two
    // comparisons after it also fail when the sync or the replacement never happened.
    const qsizetype written = steps.indexOf(QStringLiteral("write records.json.tmp"));
    const qsizetype synced = steps.indexOf(QStringLiteral("sync records.json.tmp"));
    const qsizetype replaced = steps.indexOf(QStringLiteral("replace records.json.tmp -> records.json"));
    ASSERT_GE(written, 0) << steps.join(u';').toStdString();
    EXPECT_GT(synced, written) << steps.join(u';').toStdString();
    EXPECT_GT(replaced, synced) << steps.join(u';').toStdString();
    EXPECT_EQ(contents(QStringLiteral("records.json")), R"({"a":1})");
}

} // namespace
} // namespace lv
