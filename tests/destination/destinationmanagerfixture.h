/*
 * Supplies the fakes and the fixture for testing the export destination manager without real
 * drives or dialogs. The fixture builds a manager over temporary folders, in-memory defaults and
 * fake volumes, and hands it a scripted probe, folder panel and same-folder alert. Tests steer
 * these doubles through their public fields and setters, then read the recorded calls and the
 * defaults. File identities pass through a service that can imitate a replugged drive or a reused
 * inode, while the production code still does the rest of the disk work.
 */
#pragma once

#include "destination/exportdestinationmanager.h"
#include "destination/folderpanel.h"
#include "destination/productiondestinationvalidationprobe.h"
#include "destination/samefolderalert.h"
#include "persistence/autoexport/autosyncclock.h"
#include "persistence/files/productionfileioservice.h"
#include "platform/core/error.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/system/folderbookmark.h"
#include "support/asynctest.h"
#include "support/fakefileioservice.h"
#include "support/fakevolumes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace lv::test {

// The production probe, or a fixed status with the folder's real fingerprint.
class ScriptedProbe : public DestinationValidationProbing {
public:
    explicit ScriptedProbe(std::shared_ptr<const VolumeInfo> volumes)
        : m_real(std::move(volumes))
    {
    }

    // Passing nullopt hands control back to the production probe.
    void setStatus(std::optional<ExportDestinationStatus> status)
    {
        const std::lock_guard lock(m_mutex);
        m_status = status;
    }

    DestinationValidationResult validate(const QString& folder) const override
    {
        // The real probe runs even when a status is set, since an available result needs its
        // fingerprint. It runs before the lock is taken, so a slow check does not hold up
        // setStatus.
        DestinationValidationResult result = m_real.validate(folder);
        const std::lock_guard lock(m_mutex);
        if (!m_status)
            return result;
        // readOnly, for example, gives true, false and the real fingerprint; a status other than
        // ready and readOnly gives false, false and no fingerprint.
        const bool available = *m_status == ExportDestinationStatus::ready
            || *m_status == ExportDestinationStatus::readOnly;
        return {available, *m_status == ExportDestinationStatus::ready, *m_status,
                available ? result.fingerprint : std::nullopt};
    }

private:
    ProductionDestinationValidationProbe m_real;
    mutable std::mutex m_mutex;
    std::optional<ExportDestinationStatus> m_status;
};

// Folder identities as after a drive was plugged in again: another device number;
// or, for one path, as a folder made anew there that took the old folder's inode.
class ReplugFileIOService : public ProductionFileIOService {
public:
    std::optional<FileItemIdentity> directoryIdentity(const QString& path, bool followingSymlinks) const override
    {
        // A folder that does not exist stays without an identity, even if its path is posed, so a
        // test has to create the new folder first.
        auto identity = ProductionFileIOService::directoryIdentity(path, followingSymlinks);
        if (!identity)
            return identity;
        // The shift comes before the pose, so a posed path reports the old device number
        // unshifted.
        identity->device += deviceShift.load();
        const std::lock_guard lock(m_mutex);
        if (m_posed && m_posed->first == path) {
            // Only what a reused inode can repeat; the folder's birth is its own.
            const FileItemIdentity& old = m_posed->second;
            identity->isRegularFile = old.isRegularFile;
            identity->linkCount = old.linkCount;
            identity->device = old.device;
            identity->inode = old.inode;
            identity->size = old.size;
            identity->modificationSeconds = old.modificationSeconds;
            identity->modificationNanoseconds = old.modificationNanoseconds;
        }
        return identity;
    }
    // Holds one path at a time; a second call replaces the first. The path must match the
    // requested string exactly.
    void poseAs(const QString& path, const FileItemIdentity& old)
    {
        const std::lock_guard lock(m_mutex);
        m_posed = std::pair(path, old);
    }

    // Added to each device number reported. Changing it between two reads makes the same folder
    // seem to come back on another device; 0 leaves the identity as it is.
    std::atomic<qint64> deviceShift = 0;

private:
    mutable std::mutex m_mutex;
    std::optional<std::pair<QString, FileItemIdentity>> m_posed;
};

class FakeFolderPanel : public FolderPanel {
public:
    Task<std::optional<QString>> chooseFolder(std::optional<QString> current) override
    {
        // The call and the suggested folder are recorded before the prepared answer is returned,
        // so a test sets the answer beforehand.
        ++shown;
        shownNear = std::move(current);
        co_return answer;
    }

    std::optional<QString> answer;
    int shown = 0;
    std::optional<QString> shownNear;
};

class FakeSameFolderAlert : public SameFolderAlert {
public:
    Task<FolderSelectionDecision> askIfSameFolder(const QString& folder) override
    {
        // Recorded before the possible throw, so a question that ends unanswered is counted too.
        asked.append(folder);
        if (endsUnanswered)
            throw CancellationError();
        co_return answer;
    }

    FolderSelectionDecision answer = FolderSelectionDecision::sameDestination;
    // As when a quit ends the box: nobody answered.
    bool endsUnanswered = false;
    QStringList asked;
};

// A manager over temporary folders on fake volumes, with counted scope access.
class DestinationManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        ASSERT_TRUE(QDir().mkpath(path("drive/Backups")));
        ASSERT_TRUE(QDir().mkpath(path("other")));
    }

    QString path(const char* relative) const
    {
        return QDir::cleanPath(m_temporary.filePath(QString::fromUtf8(relative)));
    }

    // Builds the manager on first use. Changes to injectionPoints, recheckClock or the shared
    // fakes' pointers must come before that, whereas scopeGranted and failBookmarkSaves are read
    // at each callback and can change at any time.
    ExportDestinationManager& manager()
    {
        if (!m_manager)
            m_manager = makeManager();
        return *m_manager;
    }

    // Each call gives a fresh manager over the same defaults and fakes, so a second one can stand
    // for the program started again.
    std::unique_ptr<ExportDestinationManager> makeManager()
    {
        ExportDestinationManager::InjectionPoints points = injectionPoints;
        // An acquirer set by the test is kept, and scopeStarts then stays untouched unless that
        // acquirer counts itself. The releaser and the bookmark saver below are replaced in either
        // case.
        if (!points.validationScopeAcquirer) {
            points.validationScopeAcquirer = [this](const QString&) {
                ++scopeStarts;
                return scopeGranted;
            };
        }
        points.validationScopeReleaser = [this](const QString&) { ++scopeEnds; };
        points.bookmarkSaver = [this](const QString& folder) {
            // A failed save returns before the defaults are written, so an earlier bookmark stays
            // in place.
            if (failBookmarkSaves)
                return false;
            defaults.setValue(QStringLiteral("ExportDestinationBookmark"), bookmarks->create(folder));
            return true;
        };
        // The defaults, panel and alert are passed as plain pointers into the fixture, so a
        // manager from here must not outlive it.
        ExportDestinationManager::Dependencies dependencies{&defaults, fileSystem, probe, bookmarks,
                                                            &panel,    &alert,     nullptr};
        dependencies.clock = recheckClock;
        return std::make_unique<ExportDestinationManager>(std::move(dependencies), std::move(points));
    }

    // Selects and validates a folder as the first destination ever.
    void useFolder(const QString& folder)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which would go on without
        // a destination.
        ASSERT_TRUE(run(manager().selectFolder(folder)));
    }

    // Blocks until pending validation is done; call it before checking a result that validation
    // changes.
    void settle() { run(manager().waitForValidationToSettle()); }

    QTemporaryDir m_temporary;
    FakeVolumes volumes{m_temporary.filePath(QStringLiteral("system"))};
    InMemoryUserDefaults defaults;
    std::shared_ptr<ReplugFileIOService> replug = std::make_shared<ReplugFileIOService>();
    // Wraps replug, so calls are counted here while identities come from there, with a shift or
    // pose applied.
    std::shared_ptr<FakeFileIOService> fileSystem = std::make_shared<FakeFileIOService>(replug);
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>(volumes.info());
    std::shared_ptr<FolderBookmark> bookmarks = std::make_shared<FolderBookmark>(volumes.info());
    FakeFolderPanel panel;
    FakeSameFolderAlert alert;
    ExportDestinationManager::InjectionPoints injectionPoints;
    // Paces the re-checks of an away or read-only folder; none: no re-checks.
    std::shared_ptr<AutoSyncClock> recheckClock;
    bool scopeGranted = true;
    bool failBookmarkSaves = false;
    int scopeStarts = 0;
    int scopeEnds = 0;
    // Declared last and therefore destroyed first, while the objects it points to still exist.
    std::unique_ptr<ExportDestinationManager> m_manager;
};

inline const QString kBookmarkKey = QStringLiteral("ExportDestinationBookmark");
inline const QString kStableIdKey = QStringLiteral("ExportDestinationStableId");

} // namespace lv::test
