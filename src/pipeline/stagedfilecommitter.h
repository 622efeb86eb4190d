#pragma once

#include "destination/exportdestinationresolver.h"
#include "model/records/exportvariant.h"
#include "pipeline/commitoutcome.h"
#include "pipeline/finalcommit.h"
#include "pipeline/finalnameplanner.h"
#include "platform/async/task.h"
#include "platform/async/taskhandle.h"

#include <QString>

namespace lv {

// Gives a staged file its final name: the slot's fixed name, or a planned free or
// identical one; reserves it in the history, begins the commit and awaits it. A name
// taken meanwhile is planned again, at most three plans in all. Main thread.
class StagedFileCommitter {
public:
    static constexpr int kMaximumAttempts = 3;

    // What one version's commit needs of the exporter, the stores and the planner.
    class Steps {
    public:
        virtual ~Steps() = default;
        // A plan for the staged file under a numbered slot; the run is checked once it is ready.
        virtual Task<FinalNamePlanner::Plan> plan(QString stagedFile) = 0;
        virtual Task<void> ensureContextIsCurrent() = 0;
        // The progress bar's file name.
        virtual void showFilename(const QString& filename) = 0;
        // Inside the store: false when the name is taken and may be planned again.
        // A name other than `plannedFilename` is recorded in progress.
        virtual Task<bool> reserveFinalName(FinalCommit commit, QString plannedFilename) = 0;
        // Inside the store: opens the final commit and returns its task.
        virtual Task<TaskHandle<CommitOutcome>> beginFinalCommit(FinalCommit commit) = 0;
    };

    struct Request {
        QString stagedFile;
        ExportDestinationResolver::Slot slot;
        // The name the version is recorded in progress under.
        QString plannedFilename;
        QString assetId;
        ExportVariant variant = ExportVariant::original;
    };

    struct Committed {
        QString filename;
        // The staged file now carries the name; an adoption leaves it behind.
        bool movedStagedFile = false;
    };

    // Throws the commit's error, "Export" 2 after the third taken name, or
    // CancellationError once the context is stale.
    static Task<Committed> commitStagedFile(Steps& steps, Request request);

private:
    static Task<FinalCommit> chooseCommit(Steps& steps, const Request& request);
    static bool isSuffix(const Request& request);
    static void logRetry(const FinalCommit& commit, int attempt, const QString& assetId);
};

} // namespace lv
