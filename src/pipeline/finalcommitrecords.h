#pragma once

#include "model/records/exportplacement.h"
#include "model/records/exportvariant.h"
#include "pipeline/commitoutcome.h"
#include "pipeline/exportdestinationcontext.h"
#include "pipeline/finalcommit.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"
#include "platform/core/date.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lv {

class CollectionExportRecordStore;
class ExportRecordStore;
class FileSystemService;
class FinalCommitRunner;
class RecordStoreRouter;

// The record side of one version's final commit: reserves the final name in the
// placement's store and opens the store's final commit around the file work.
// Both run inside the store's admission, so no other record change comes between
// the claim check and the write. Outlives the tasks it returns. Main thread.
class FinalCommitRecords {
public:
    // Throws CancellationError once the export's destination context is stale.
    using ContextCheck = std::function<void()>;

    struct Version {
        ExportPlacement placement;
        // Written as the timeline record's relPath.
        QString relativeFolder;
        std::optional<QString> subfolder;
        QString assetId;
        ExportVariant variant = ExportVariant::original;
        // The slot's name is fixed: a taken name is an error, never planned again.
        bool hasFixedName = false;
        // The original is written in place of an edited version that was unavailable.
        bool standsInForEdited = false;
        // Given to moved and taken-over files.
        std::optional<Date> creationDate;
        // Told as the version's move reaches its group's file steps.
        std::function<void()> moveQueued = nullptr;
        // Told once the version's file is under its final name, before its folder sync and record.
        std::function<void()> renamed = nullptr;
    };

    FinalCommitRecords(RecordStoreRouter& router, FinalCommitRunner& runner,
                       std::shared_ptr<const FileSystemService> fileSystem, ExportDestinationContext context,
                       ContextCheck ensureContextIsCurrent, Version version);

    // Records the version in progress under its planned name before any byte is
    // written. Throws "Export" 2, or 5 for a fixed name, when another file's record
    // holds the name.
    Task<void> markVariantInProgress(QString plannedFilename);
    // False when another file holds the name and a numbered slot may plan again; a
    // fixed name throws "Export" 2 instead. A name other than plannedFilename is
    // recorded in progress.
    Task<bool> reserveFinalName(FinalCommit commit, QString plannedFilename);
    // Throws "Export" 2 (or 5 for a taken-over fixed name) when the name is
    // claimed, RecordPersistenceUnavailable when the store cannot record. A move's
    // group renames nothing before the lines recording its members' final names in
    // progress are durable; the store's failure to make them so fails the commit.
    Task<TaskHandle<CommitOutcome>> beginFinalCommit(FinalCommit commit);

private:
    bool isClaimed(const QString& filename) const;
    void recordInProgress(ExportRecordStore& store, const QString& filename) const;
    void recordInProgress(CollectionExportRecordStore& store, const QString& filename) const;
    TaskHandle<CommitOutcome> begin(ExportRecordStore& store, const FinalCommit& commit) const;
    TaskHandle<CommitOutcome> begin(CollectionExportRecordStore& store, const FinalCommit& commit) const;
    template <class Store, class Committed>
    TaskHandle<CommitOutcome> beginOn(Store& store, const FinalCommit& commit, const Committed& committed) const;
    void throwIfClaimed(const FinalCommit& commit) const;

    RecordStoreRouter& m_router;
    FinalCommitRunner& m_runner;
    std::shared_ptr<const FileSystemService> m_fileSystem;
    ExportDestinationContext m_context;
    ContextCheck m_ensureContextIsCurrent;
    Version m_version;
};

} // namespace lv
