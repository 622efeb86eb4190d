#pragma once

#include <QHashFunctions>
#include <QString>

namespace lv {

// A month's timeline folder plus a subfolder ("" for the month folder itself).
struct TimelineClaimFolder {
    int year = 0;
    int month = 0;
    QString subfolder;
    friend bool operator==(const TimelineClaimFolder&, const TimelineClaimFolder&) = default;
};

inline size_t qHash(const TimelineClaimFolder& folder, size_t seed = 0)
{
    return qHashMulti(seed, folder.year, folder.month, folder.subfolder);
}

} // namespace lv
