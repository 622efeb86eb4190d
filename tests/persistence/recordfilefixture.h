/*
 * Puts a JSONL record file in a temporary folder, with real file access underneath and failures
 * that a test switches on. FaultyLogIO and FaultyReplacer share one StepInjector, so a
 * checkpoint's steps are counted in one sequence whichever of the two carries them out.
 * RecordFileTest owns the paths, the queue and these wrappers, and hands them to the record files
 * it makes. A test sets the failure before the work that should meet it, then can reload through a
 * new file to see what the disk holds.
 */
#pragma once

#include "persistence/productionfileioservice.h"
#include "persistence/productionjsonlrecordlogio.h"
#include "platform/async/serialqueue.h"
#include "recordfiletesttypes.h"
#include "support/asynctest.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace lv::test {

// Counts the file steps of a checkpoint across the log I/O and the replacer,
// and fails the chosen one, leaving the files as the steps before left them.
struct StepInjector {
    // Runs on across checkpoints, so a test that has already written one sets it back to 0 before
    // choosing failAt.
    int steps = 0;
    // Counts from 1: with 3, the first two steps run and the third throws before touching a file.
    // 0 stops nothing, since steps is raised before the comparison.
    int failAt = 0;
    void next()
    {
        if (++steps == failAt)
            throw Error::posix(EIO, QStringLiteral("stopped"));
    }
};

// Production log I/O with failures injected per path and per checkpoint step.
class FaultyLogIO : public JSONLRecordLogIO {
public:
    explicit FaultyLogIO(std::shared_ptr<StepInjector> injector)
        : m_injector(std::move(injector))
    {
    }

    // Error number by full path; a path that is not in the hash yields 0 and is read for real.
    QHash<QString, int> readErrno;
    int appendErrno = 0;

    std::optional<QByteArray> readIfPresent(const QString& path) const override
    {
        if (const int error = readErrno.value(path))
            throw Error::posix(error, {}, path);
        return m_real.readIfPresent(path);
    }
    void append(const QByteArray& bytes, const QString& path) const override
    {
        // Throws ahead of the real append, so a failed append leaves no partial line in the log.
        if (appendErrno)
            throw Error::posix(appendErrno, {}, path);
        m_real.append(bytes, path);
    }
    void synchronizeDirectory(const QString& path) const override
    {
        m_injector->next();
        m_real.synchronizeDirectory(path);
    }
    void writeAtomically(const QByteArray& bytes, const QString& path) const override
    {
        m_injector->next();
        m_real.writeAtomically(bytes, path);
    }
    void synchronizeFile(const QString& path) const override
    {
        m_injector->next();
        m_real.synchronizeFile(path);
    }
    void moveItem(const QString& source, const QString& destination) const override
    {
        m_real.moveItem(source, destination);
    }

private:
    std::shared_ptr<StepInjector> m_injector;
    ProductionJSONLRecordLogIO m_real;
};

class FaultyReplacer : public AtomicFileReplacing {
public:
    explicit FaultyReplacer(std::shared_ptr<StepInjector> injector)
        : m_injector(std::move(injector))
    {
    }
    void replaceItem(const QString& temporaryPath, const QString& destinationPath) const override
    {
        m_injector->next();
        m_real.replaceItem(temporaryPath, destinationPath);
    }

private:
    std::shared_ptr<StepInjector> m_injector;
    ProductionFileIOService m_real;
};

// A record file in a temporary destination folder.
class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(folder));
        Logger::clearRecentEntries();
    }

    std::shared_ptr<TestRecordFile> makeFile()
    {
        auto file = std::make_shared<TestRecordFile>(snapshotPath, logPath, queue, logger, replacer, logIO);
        // The handler captures the fixture, so the file must not report a failure after the test
        // object is gone.
        file->setOnPersistenceFailure([this](const Error& error) { reported.append(error.clone()); });
        return file;
    }

    TestRecordFile::LoadResult load(const TestRecordFile& file)
    {
        const auto inputs = file.readInputs();
        // Reads both files on the queue, behind work already queued there; the decoding then
        // happens on the calling thread.
        const auto [snapshot, log] = queue->sync([&] {
            return std::pair{TestRecordFile::readFile(*inputs.logIO, inputs.snapshotPath),
                             TestRecordFile::readFile(*inputs.logIO, inputs.logPath)};
        });
        return TestRecordFile::read(inputs, snapshot, log);
    }

    // What a store would hold after loading: the snapshot with the log replayed on top.
    TestSnapshot loadHistory()
    {
        // A new file object, so the result rests on the disk and not on counters or state of the
        // file under test.
        auto file = makeFile();
        const auto result = load(*file);
        EXPECT_FALSE(result.ioFailure);
        EXPECT_NE(result.snapshotStatus, TestRecordFile::SnapshotStatus::corrupt);
        TestSnapshot history = result.snapshot.value_or(TestSnapshot{});
        for (const TestOp& op : result.ops)
            apply(history, op);
        return history;
    }

    // Gives an empty array for a missing file as well as for an empty one; a test that must tell
    // them apart asks QFile::exists.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static int messagesStartingWith(const QString& prefix)
    {
        int count = 0;
        for (const LogEntry& entry : Logger::recentEntries())
            count += entry.message.startsWith(prefix) ? 1 : 0;
        return count;
    }

    // Declared first because the paths below are built from it in declaration order, and destroyed
    // last, after the members that use the folder.
    QTemporaryDir root;
    QString folder = root.path() + QStringLiteral("/ExportRecords/D1");
    QString snapshotPath = folder + QStringLiteral("/collection-records.json");
    QString logPath = folder + QStringLiteral("/collection-records.jsonl");
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("records-test"));
    std::shared_ptr<const Logger> logger = std::make_shared<Logger>(QStringLiteral("CollectionExportRecords"));
    // Must stand before logIO and replacer, which take this pointer as they are initialised.
    std::shared_ptr<StepInjector> injector = std::make_shared<StepInjector>();
    std::shared_ptr<FaultyLogIO> logIO = std::make_shared<FaultyLogIO>(injector);
    std::shared_ptr<FaultyReplacer> replacer = std::make_shared<FaultyReplacer>(injector);
    QList<std::shared_ptr<const Error>> reported;
};

} // namespace lv::test
