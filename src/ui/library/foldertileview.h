#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "platform/async/taskhandle.h"
#include "ui/design/covertile.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <optional>

namespace lv {

class PhotoLibraryService;

// The tile of one direct child of a folder, an album or a sub-folder: its texts from
// the child and its counts, its export and selection marks.
struct FolderTileView {
    static constexpr qreal kCoverSide = 144;

    PhotoCollectionDescriptor descriptor;
    std::optional<qint64> photoCount;
    qint64 albumCount = 0;
    bool isFullyExported = false;
    bool isSelected = false;

    CoverTile tile(const CoverTileContent& content) const;
};

// The covers of a folder grid's album tiles, one per child id. A cover is asked for
// only while its tile is idle; a load that ends without covers (cancelled, say,
// because the pane was hidden) sets the tile back to idle, so that its next
// appearance asks again. Main thread.
class FolderTileCovers : public QObject {
    Q_OBJECT

public:
    // `service` outlives this object.
    explicit FolderTileCovers(PhotoLibraryService& service, QObject* parent = nullptr);
    ~FolderTileCovers() override;

    CoverTileContent content(const QString& childId) const;
    // Starts the cover of an idle album; an album without identifier is empty at once.
    void request(const PhotoCollectionDescriptor& child, qreal displayScale);
    // Cancels every load; their tiles become idle.
    void cancelAll();
    // Forgets the tiles of children no longer shown.
    void keepOnly(const QSet<QString>& childIds);
    // How many loads were started, for the checks of the views.
    int requestCount() const { return m_requests; }

signals:
    void contentChanged(const QString& childId);

private:
    struct Load {
        quint64 ticket = 0;
        TaskHandle<void> task;
    };

    static Task<void> load(QPointer<FolderTileCovers> self, QString childId, QString albumId, qreal displayScale,
                           quint64 ticket);
    void setContent(const QString& childId, CoverTileContent content);

    PhotoLibraryService& m_service;
    QHash<QString, CoverTileContent> m_contents;
    QHash<QString, Load> m_loads;
    quint64 m_nextTicket = 0;
    int m_requests = 0;
};

} // namespace lv
