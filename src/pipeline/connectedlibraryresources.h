#pragma once

#include <QString>

#include <memory>
#include <mutex>

namespace lv {

class PhotoLibrary;
class PhotoLibraryConnection;
class ResourceManager;

// The library behind a connection with its resource manager, opened on first
// use: the library folder may appear after launch (a drive attached later).
// Any thread.
class ConnectedLibraryResources {
public:
    struct Opened {
        std::shared_ptr<const PhotoLibrary> library;
        std::shared_ptr<ResourceManager> resources;
    };

    explicit ConnectedLibraryResources(std::shared_ptr<PhotoLibraryConnection> connection);

    // Throws "PhotoLibrary" 3310 while the library cannot be opened.
    Opened open() const;

private:
    std::shared_ptr<PhotoLibraryConnection> m_connection;
    mutable std::mutex m_mutex;
    mutable Opened m_opened;
};

} // namespace lv
