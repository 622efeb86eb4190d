#pragma once

#include <QString>

#include <memory>

namespace lv {

template <class Snapshot, class Op>
class JSONLRecordFile;

// A record file paired with the history of one final commit, which must
// survive if that file fails.
template <class Snapshot, class Op>
struct FinalCommitContext {
    QString destinationId;
    std::shared_ptr<JSONLRecordFile<Snapshot, Op>> file;
    Snapshot snapshot;
    bool needsCorruptionRecovery = false;
};

} // namespace lv
