#pragma once

#include "platform/photos/librarycollection.h"
#include "platform/photos/newasset.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace lv {

class SqliteConnection;

// The only writer of a catalog. Each method is one transaction and records its
// changes in the change history. Unknown identifiers throw LibraryError 3201.
class LibraryWriter {
public:
    // Makes a new, empty library in `folder` (absent or empty).
    static LibraryWriter create(const QString& folder);
    static LibraryWriter open(const QString& folder);

    LibraryWriter(LibraryWriter&&) noexcept;
    LibraryWriter& operator=(LibraryWriter&&) noexcept;
    ~LibraryWriter();

    const QString& folder() const { return m_folder; }

    QString addAsset(const NewAsset& asset);
    // All in one transaction; identifiers in the order given.
    QStringList addAssets(const QList<NewAsset>& assets);
    void setFavorite(const QString& assetId, bool favorite);
    void setHidden(const QString& assetId, bool hidden);
    // Attaches an edit or replaces the current one: the given resources are edit resources.
    void edit(const QString& assetId, const QList<NewResource>& editResources);
    void revert(const QString& assetId);
    void deleteAssets(const QStringList& assetIds);

    QString createAlbum(const QString& title, const std::optional<QString>& folderId = std::nullopt);
    QString createSharedAlbum(const QString& title);
    QString createFolder(const QString& title, const std::optional<QString>& parentFolderId = std::nullopt);
    void addToAlbum(const QString& albumId, const QStringList& assetIds);
    void removeFromAlbum(const QString& albumId, const QStringList& assetIds);
    // `assetIds` is the album's members in their new order.
    void reorderAlbum(const QString& albumId, const QStringList& assetIds);
    void rename(const QString& collectionId, const QString& title);

    // Forgets the history before `sequence`; tokens older than that expire.
    void pruneHistory(qint64 sequence);
    // The sequence of the newest recorded change (0 before any).
    qint64 lastSequence() const;
    // Makes simulated cloud downloads fail.
    void setOffline(bool offline);

private:
    LibraryWriter(QString folder, std::unique_ptr<SqliteConnection> connection);

    QString m_folder;
    std::unique_ptr<SqliteConnection> m_db;
};

} // namespace lv
