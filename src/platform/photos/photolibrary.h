#pragma once

#include "platform/photos/asset.h"
#include "platform/photos/assetresource.h"
#include "platform/photos/changetoken.h"
#include "platform/photos/fetchoptions.h"
#include "platform/photos/fetchresult.h"
#include "platform/fs/filedescriptor.h"
#include "platform/photos/librarycollection.h"
#include "platform/photos/persistentchange.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace lv {

class CatalogReader;
class ChangeWatcher;
class LibraryChangeObserver;

// A photo library folder opened for reading: `catalog.sqlite` and `resources/`.
// Every method may be called from any thread; each thread reads through its own
// read-only connection. Nothing here ever writes to the library.
class PhotoLibrary {
public:
    // Throws LibraryError for a missing, damaged, foreign or newer catalog.
    static std::shared_ptr<PhotoLibrary> open(const QString& folder);
    // $LUMVALE_PHOTO_LIBRARY, else "Photo Library" in the XDG pictures folder.
    static QString defaultLibraryFolder();

    ~PhotoLibrary();
    PhotoLibrary(const PhotoLibrary&) = delete;
    PhotoLibrary& operator=(const PhotoLibrary&) = delete;

    const QString& folder() const { return m_folder; }
    QUuid libraryUuid() const;

    FetchResult<Asset> fetchAssets(const FetchOptions& options = {}, const FetchResultHead<Asset>& head = {}) const;
    // Assets of an asset collection; an unknown collection gives an empty result.
    FetchResult<Asset> fetchAssets(const LibraryCollection& collection, const FetchOptions& options = {},
                                   const FetchResultHead<Asset>& head = {}) const;
    // In library order; unknown identifiers are left out.
    FetchResult<Asset> fetchAssets(const QStringList& localIdentifiers, const FetchOptions& options = {}) const;
    // How many assets the fetch of the same arguments gives, without reading them.
    qint64 countAssets(const FetchOptions& options = {}) const;
    qint64 countAssets(const LibraryCollection& collection, const FetchOptions& options = {}) const;
    FetchResult<LibraryCollection> fetchAssetCollections(AssetCollectionType type, int subtype) const;
    FetchResult<LibraryCollection> fetchAssetCollections(const QStringList& localIdentifiers) const;
    // Albums and folders at the top level, in their order.
    FetchResult<LibraryCollection> fetchTopLevelUserCollections() const;
    FetchResult<LibraryCollection> fetchCollections(const LibraryCollection& folder) const;
    // The asset's resources in the library's order; empty for an unknown asset.
    QList<AssetResource> resources(const Asset& asset) const;
    QList<AssetResource> resources(const QString& assetLocalIdentifier) const;

    // The file of a resource inside resources/. Throws LibraryError 3302 when the
    // catalog's path would leave resources/.
    QString resourceFilePath(const AssetResource& resource) const;
    // Opens the file read-only so that neither ".." nor a symbolic link leads out
    // of resources/. Throws LibraryError 3302 (with the POSIX error underneath when
    // the file cannot be opened).
    FileDescriptor openResourceFile(const AssetResource& resource) const;
    // The simulated cloud is offline: downloads fail.
    bool isOffline() const;

    // Observers are told on the watcher thread, which polls about twice a second
    // while any is registered. After unregister returns, the observer is not called again.
    // The library must not be destroyed from within a notification.
    void registerChangeObserver(LibraryChangeObserver* observer);
    void unregisterChangeObserver(LibraryChangeObserver* observer);

    ChangeToken currentChangeToken() const;
    // Transactions after the token, oldest first. Throws LibraryError 3105 when
    // pruning removed part of that history, and -1 for a token of another library
    // or one ahead of the library.
    QList<PersistentChange> fetchPersistentChanges(const ChangeToken& since) const;

private:
    PhotoLibrary(QString folder, std::shared_ptr<CatalogReader> reader);

    QString m_folder;
    std::shared_ptr<CatalogReader> m_reader;
    std::unique_ptr<ChangeWatcher> m_watcher;
};

} // namespace lv
