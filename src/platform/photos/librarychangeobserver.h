#pragma once

namespace lv {

class LibraryChange;

// Told of every change of the catalog, on the library's watcher thread.
class LibraryChangeObserver {
public:
    virtual ~LibraryChangeObserver() = default;
    virtual void photoLibraryDidChange(const LibraryChange& change) = 0;
};

} // namespace lv
