/*
 * Gives each test an ExportRecordStore over a temporary folder, with a manual clock and faulty log
 * and file-replacement fakes that share one step injector. Tests change the store through admit()
 * or upsert(), wait with settleStore() or flushReportingFailure(), and then check the store's
 * memory or the files, which reloaded() reads through a second store. Stores from makeStore() use
 * the same fakes, so a fault still switched on reaches the reading store too.
 */
#pragma once

#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "platform/async/manualclock.h"
#include "platform/core/recordingsignposter.h"
#include "records/exportrecordstore.h"
#include "support/asynctest.h"
#include "support/checkpointstepinjector.h"
#include "support/faultyfilereplacer.h"
#include "support/faultyrecordlogio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv::test {

// A timeline store over real record files in a temporary state folder; log
// writes and checkpoint steps can be failed through the faulty log I/O.
class ExportRecordStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The recent entries are shared by the whole process, so without this
        // messagesStartingWith() would count what earlier tests logged.
        Logger::clearRecentEntries();
        store = makeStore();
    }

    // Several stores may work on the same files at once. Each keeps a plain pointer to the
    // signposter, so none may outlive the fixture.
    std::unique_ptr<ExportRecordStore> makeStore()
    {
        return std::make_unique<ExportRecordStore>(RecordStoreEnvironment{
            recordsRoot, replacer, logIO, std::make_shared<ReconciliationFileChecker>(), clock, &signposter});
    }

    QString folder(const QString& id) const { return recordsRoot + u'/' + id; }
    QString snapshotPath(const QString& id) const { return folder(id) + QStringLiteral("/export-records.json"); }
    QString logPath(const QString& id) const { return folder(id) + QStringLiteral("/export-records.jsonl"); }

    // configure() only starts the load; the state and records are meaningful once the store has
    // settled.
    void configureAndSettle(const std::optional<QString>& id)
    {
        store->configure(id);
        settleStore();
    }
    void settleStore()
    {
        run(store->waitUntilSettled());
        settle();
    }

    // Waits for the queued appends; a failed one is reported to the store.
    void flushReportingFailure()
    {
        // The error is dropped because tests read the outcome from state() and persistenceError().
        try {
            run(store->flushRecords());
        } catch (const Error&) {
        }
        settle();
    }

    // One mutation as the pipeline submits it: inside an entered admission.
    void admit(const ExportRecordMutation& mutation)
    {
        store->mutationAdmission().enter();
        store->admitMutation(mutation);
        store->mutationAdmission().leave();
    }
    void upsert(const ExportRecord& record) { admit(ExportRecordMutation::upsert(record)); }

    // The history the files of a destination hold, read by a fresh store.
    TimelineHistory::Records reloaded(const QString& id)
    {
        // Sees only what has reached the files, so a change the live store holds just in memory is
        // missing from the result.
        auto reader = makeStore();
        reader->configure(id);
        run(reader->waitUntilSettled());
        settle();
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(reader->state(), RecordStoreState::ready) << qPrintable(id);
        return reader->storedRecords();
    }

public:
    // The fixed export date differs from the clock's 800000000, so a date stamped by the store
    // cannot be mistaken for one supplied here.
    static ExportVariantRecord variantRecord(const QString& filename, ExportStatus status = ExportStatus::done,
                                             std::optional<QString> subfolder = std::nullopt)
    {
        return {filename, status, Date(700000000), std::nullopt, std::move(subfolder), std::nullopt};
    }
    static ExportRecord record(const QString& id, int year, int month,
                               QMap<ExportVariant, ExportVariantRecord> variants)
    {
        // The month is padded to two digits: 2024 and 5 give "2024/05/".
        return {id, year, month, QStringLiteral("%1/%2/").arg(year).arg(month, 2, 10, QLatin1Char('0')),
                std::move(variants)};
    }
    static ExportRecord photo(const QString& id, int year = 2024, int month = 5)
    {
        return record(id, year, month, {{ExportVariant::original, variantRecord(id + QStringLiteral(".HEIC"))}});
    }

protected:
    // A missing file and an empty one both give an empty array, so a test that must tell them
    // apart checks for existence itself.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Counts line ends, so a last line cut off before its newline is not included.
    static int logLines(const QString& path) { return int(contents(path).count('\n')); }
    static int messagesStartingWith(const QString& prefix)
    {
        int count = 0;
        for (const LogEntry& entry : Logger::recentEntries())
            count += entry.message.startsWith(prefix) ? 1 : 0;
        return count;
    }

    // Every begun "Configure" interval ended, none twice.
    void expectConfigureIntervalsClosed() const
    {
        int begins = 0;
        int ends = 0;
        for (const Signpost& signpost : signposter.signposts()) {
            if (signpost.name != u"Configure")
                continue;
            begins += signpost.kind == Signpost::Kind::intervalBegin ? 1 : 0;
            ends += signpost.kind == Signpost::Kind::intervalEnd ? 1 : 0;
            // Totals could still match if one interval ended twice and another stayed open, so a
            // repeated end is looked for separately.
            EXPECT_NE(signpost.message, QString::fromUtf8(kIntervalAlreadyEndedMessage));
        }
        // Without a single begin the comparison below would pass with nothing checked.
        EXPECT_GT(begins, 0);
        EXPECT_EQ(begins, ends);
    }

    // Members are built in this order and destroyed in reverse: the paths need root, the fakes
    // need the injector, and the store goes first while everything it uses still exists.
    QTemporaryDir root;
    QString recordsRoot = root.path() + QStringLiteral("/ExportRecords");
    std::shared_ptr<CheckpointStepInjector> injector = std::make_shared<CheckpointStepInjector>();
    std::shared_ptr<FaultyRecordLogIO> logIO = std::make_shared<FaultyRecordLogIO>(injector);
    std::shared_ptr<FaultyFileReplacer> replacer = std::make_shared<FaultyFileReplacer>(injector);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(800000000));
    RecordingSignposter signposter;
    std::unique_ptr<ExportRecordStore> store;
};

} // namespace lv::test
