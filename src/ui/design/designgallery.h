#pragma once

#include "ui/design/covertile.h"
#include "ui/design/viewtask.h"

#include <QList>
#include <QWidget>

#include <memory>

namespace lv {

class AccessibilitySettings;
class PhotoLibraryService;

// Every piece of the design system on one page, for looking at them together: cards,
// the five surfaces with and without reduce transparency, and cover tiles in every
// state, their images from the library's newest months.
class DesignGallery : public QWidget {
    Q_OBJECT

public:
    // `settings` and `library` must outlive the gallery.
    DesignGallery(const AccessibilitySettings& settings, PhotoLibraryService& library, QWidget* parent = nullptr);
    ~DesignGallery() override;

    // The tiles as they are shown now.
    QList<CoverTile> tiles() const;
    // The covers' load has run to its end.
    bool coversLoaded() const { return m_load.handle().isValid() && m_load.handle().isFinished(); }

private:
    class TileStrip;

    static Task<void> loadCovers(QPointer<DesignGallery> self, PhotoLibraryService& library);
    void showCovers(const QList<QImage>& images);

    std::unique_ptr<AccessibilitySettings> m_solid;
    TileStrip* m_tiles;
    ViewTask<int> m_load;
};

} // namespace lv
