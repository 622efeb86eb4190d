/*
 * Gives each test a record file over real file I/O whose steps can be made to fail. makeFile()
 * wires the shared paths, queue and fakes into a new TestRecordFile, load() takes one through its
 * read path, and loadHistory() replays the log over the snapshot. The replacer and the log I/O
 * share one injector, so a test steers the steps of both in one place.
 */
#pragma once

#include "platform/async/serialqueue.h"
#include "support/asynctest.h"
#include "support/faultyfilereplacer.h"
#include "support/faultyrecordlogio.h"
#include "support/recordfiletesttypes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv::test {

// A record file in a temporary destination folder.
class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(folder));
        // The entries are kept in static state, so those of an earlier test would be counted by
        // messagesStartingWith().
        Logger::clearRecentEntries();
    }

    std::shared_ptr<TestRecordFile> makeFile()
    {
        auto file = std::make_shared<TestRecordFile>(snapshotPath, logPath, queue, logger, replacer, logIO);
        // The callback captures the fixture, so a file must not report a failure after the test
        // has ended.
        file->setOnPersistenceFailure([this](const Error& error) { reported.append(error.clone()); });
        return file;
    }

    TestRecordFile::LoadResult load(const TestRecordFile& file)
    {
        const auto inputs = file.readInputs();
        // Only the file reading runs on the queue; gathering the inputs and parsing happen on the
        // calling thread.
        const auto files = queue->sync([&inputs] { return TestRecordFile::readFiles(inputs); });
        return TestRecordFile::read(inputs, files.snapshot, files.log);
    }

    // What a store would hold after loading: the snapshot with the log replayed on top.
    TestSnapshot loadHistory()
    {
        auto file = makeFile();
        const auto result = load(*file);
        EXPECT_FALSE(result.ioFailure);
        EXPECT_NE(result.snapshotStatus, TestRecordFile::SnapshotStatus::corrupt);
        // A missing snapshot is no failure: the replay then starts from an empty history.
        TestSnapshot history = result.snapshot.value_or(TestSnapshot{});
        for (const TestOp& op : result.ops)
            apply(history, op);
        return history;
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened looks the same as an empty one.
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

    // Initialisation follows this order, so keep root before the paths built from it, and the
    // injector before the two fakes that take it.
    QTemporaryDir root;
    QString folder = root.path() + QStringLiteral("/ExportRecords/D1");
    QString snapshotPath = folder + QStringLiteral("/collection-records.json");
    QString logPath = folder + QStringLiteral("/collection-records.jsonl");
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("records-test"));
    std::shared_ptr<const Logger> logger = std::make_shared<Logger>(QStringLiteral("CollectionExportRecords"));
    std::shared_ptr<CheckpointStepInjector> injector = std::make_shared<CheckpointStepInjector>();
    std::shared_ptr<FaultyRecordLogIO> logIO = std::make_shared<FaultyRecordLogIO>(injector);
    std::shared_ptr<FaultyFileReplacer> replacer = std::make_shared<FaultyFileReplacer>(injector);
    QList<std::shared_ptr<const Error>> reported;
};

} // namespace lv::test
