#pragma once

#include "platform/core/date.h"

#include <QString>

namespace lv {

class StagingFileNames;

// Removes staging files that a crash, a kill or an unplug left in a folder:
// entries with exactly a staging name that are single-link regular files,
// unmodified for an hour and not held by this process. Nothing else is touched.
class StagingFileSweeper {
public:
    static constexpr double kStaleAfterSeconds = 3600;

    explicit StagingFileSweeper(const StagingFileNames& names);

    // Blocking; runs on the destination's I/O executor. Returns how many files went;
    // a folder or entry that cannot be read is passed over.
    int sweep(const QString& folder, Date now) const;

private:
    const StagingFileNames& m_names;
};

} // namespace lv
