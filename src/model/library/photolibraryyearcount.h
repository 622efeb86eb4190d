#pragma once

#include <QtGlobal>

namespace lv {

// How many assets the library holds in one year.
struct PhotoLibraryYearCount {
    int year = 0;
    qint64 count = 0;

    friend bool operator==(const PhotoLibraryYearCount&, const PhotoLibraryYearCount&) = default;
};

} // namespace lv
