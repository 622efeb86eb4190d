#pragma once

#include "model/runs/exportprogressstate.h"

namespace lv {

// One progress batch for the scope of an operation: the presentation is
// published once when the outermost batch ends.
class ExportProgressBatch {
public:
    explicit ExportProgressBatch(ExportProgressState& progress)
        : m_progress(progress)
    {
        m_progress.beginSourceUpdate();
    }
    ~ExportProgressBatch() { m_progress.endSourceUpdate(); }
    ExportProgressBatch(const ExportProgressBatch&) = delete;
    ExportProgressBatch& operator=(const ExportProgressBatch&) = delete;

private:
    ExportProgressState& m_progress;
};

} // namespace lv
