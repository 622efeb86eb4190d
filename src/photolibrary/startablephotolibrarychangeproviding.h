#pragma once

#include "photolibrary/photolibrarychangeproviding.h"

namespace lv {

// A change source that the composition starts once Auto Export listens.
class StartablePhotoLibraryChangeProviding : public PhotoLibraryChangeProviding {
public:
    // Main thread.
    virtual void registerIfAuthorized() = 0;
};

} // namespace lv
