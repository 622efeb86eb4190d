#pragma once

#include "support/librarybuilder.h"

#include <QStringList>

namespace lv::test {

// A small library: in March 2024 a favourite photo, an edited photo, a Live Photo
// and a video; in April 2024 one photo. The favourite and the video are in the
// album "Trip" of the folder "Travel"; the edited photo is in the shared album
// "Family". The ids of what fill() added.
struct MarchAprilLibrary {
    void fill(LibraryBuilder& builder);

    static Date march(int day);
    QStringList marchAssets() const { return {favorite, edited, live, video}; }

    QString favorite;
    QString edited;
    QString live;
    QString video;
    QString april;
    QString trip;
    QString family;
};

} // namespace lv::test
