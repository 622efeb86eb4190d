#pragma once

#include "import/importcoordinator.h"
#include "import/importflow.h"

#include "backuptree.h"
#include "roundtripfixture.h"

#include "platform/async/mainthread.h"
#include "platform/async/manualclock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace lv::test {

// Runs a main-thread step of the test once, while the scan lists a folder.
class SteppingReader : public ProductionBackupDirectoryReader {
public:
    QList<QString> contentsOfDirectory(const QString& folder) const override
    {
        if (step && !isMainThread())
            QMetaObject::invokeMethod(qApp, std::exchange(step, nullptr), Qt::BlockingQueuedConnection);
        return ProductionBackupDirectoryReader::contentsOfDirectory(folder);
    }
    mutable std::function<void()> step;
};

// Imports through the manager's own coordinator, over the real stores, destination and library.
class ImportFlowTest : public ImportRoundTripTest {
public:
    using Stage = ImportCoordinating::Stage;
    using Failure = ImportCoordinating::Failure;

    // Both histories gone from the state folder, the stores reloaded empty.
    void forgetHistory()
    {
        run(store->flushRecords());
        run(collections->flushRecords());
        ASSERT_TRUE(QDir(folder(u"D1"_qs)).removeRecursively());
        configureAndSettle(u"D1"_qs);
        configureCollections(u"D1"_qs);
        ASSERT_TRUE(store->storedRecords().isEmpty());
    }
    void exportEverything()
    {
        manager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
        manager().setLivePhotosPairedExport(true);
        exportMonth(2024, 3);
        exportMonth(2024, 4);
        exportAllCollections();
        applyFileDates();
    }

    ImportCoordinating& coordinator() { return manager().importCoordinator(); }
    void importAndWait(bool verifyAgainstHistory = false, bool reportNoBackupFound = false)
    {
        coordinator().startImport(verifyAgainstHistory, reportNoBackupFound);
        ASSERT_TRUE(coordinator().isImportingPublisher().value());
        waitForImport();
    }
    void waitForImport()
    {
        ASSERT_TRUE(detail::spinUntil([this] { return !coordinator().isImportingPublisher().value(); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }
    void waitForStage(Stage::Kind kind)
    {
        ASSERT_TRUE(detail::spinUntil(
            [this, kind] { return coordinator().importStagePublisher().value() == Stage{kind}; },
            QDeadlineTimer(lv::test::defaultRunDeadline)));
    }
    std::optional<Failure> failure() { return coordinator().importFailurePublisher().value(); }
    std::optional<Stage> stage() { return coordinator().importStagePublisher().value(); }
    const std::optional<ImportReport>& report() { return manager().importResult(); }

    // The coordinator reads the backup through this reader.
    void useReader(std::shared_ptr<const BackupDirectoryReading> reader)
    {
        importFactory = ImportCoordinator::factory(
            {&library.manager, &destination(), store.get(), collections.get(), std::move(reader)});
    }
    // Holds a store's admission closed, as a running checkpoint does, until the gate opens.
    void closeAdmission(RecordStoreMutationAdmission& admission)
    {
        admission.scheduleCheckpoint([gate = gate]() -> Task<void> {
            auto waiting = gate->sleepFor(1);
            co_await std::move(waiting);
        });
    }
    void openAdmissions() { gate->advance(1); }

    // The import's timeline history when the task ends, as the state folder holds it.
    std::string timelineHistory() { return lines(recordedFiles()); }
    std::string collectionHistory() { return describe(recordedCollections()).join(u'\n').toStdString(); }

protected:
    void SetUp() override
    {
        ImportRoundTripTest::SetUp();
        selectDestination(destinationRoot);
        useReader(nullptr);
    }

    std::shared_ptr<ManualClock> gate = std::make_shared<ManualClock>();
};

} // namespace lv::test
