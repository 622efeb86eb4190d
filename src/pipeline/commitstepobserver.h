#pragma once

#include <QString>

namespace lv {

// The steps that make a moved version durable, in their order. Its record says
// done only once `recorded` is reached; a process stopped before that leaves the
// file hidden (before `renamed`) or under its final name with the version's record
// in progress, which the next run takes over.
enum class CommitStep {
    // The staged file's bytes and dates are on disk, under its hidden name.
    stagedDurable,
    // The file carries its final name; its folder is not yet synced.
    renamed,
    // The folder holding the final name is synced.
    folderDurable,
    // The store has recorded the version done; its line is durable unless the
    // store failed to save it, which the store reports itself.
    recorded,
};

// Told each step of a commit as it is reached (the file steps of a group once per
// member, each after it holds for every member up to that one); a process is stopped there to see
// what a kill at that point leaves behind. The file steps are reported on the
// destination's I/O executor, `recorded` on the main thread.
class CommitStepObserver {
public:
    virtual ~CommitStepObserver() = default;
    virtual void reached(CommitStep step, const QString& finalPath) const = 0;
    // Whether moves waiting for a barrier, `waiting` of them, wait for one more
    // before it begins, so that a test meets the group it stops. Main thread.
    virtual bool holdsGroup(qsizetype waiting) const
    {
        Q_UNUSED(waiting);
        return false;
    }
};

} // namespace lv
