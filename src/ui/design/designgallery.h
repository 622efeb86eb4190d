#pragma once

#include "ui/design/covertile.h"
#include "ui/design/viewtask.h"

#include <QList>
#include <QWidget>

#include <memory>

namespace lv {

class AccessibilitySettings;
class DesktopAccessibilitySource;
class PhotoLibraryService;

// Every piece of the design system on one page, for looking at them together: cards,
// the five surfaces with and without reduce transparency, and cover tiles in every
// state, their images from the library's newest months.
class DesignGallery : public QWidget {
    Q_OBJECT

public:
    // `desktop`, `settings` and `library` must outlive the gallery.
    DesignGallery(DesktopAccessibilitySource& desktop, const AccessibilitySettings& settings,
                  PhotoLibraryService& library, QWidget* parent = nullptr);
    ~DesignGallery() override;

    // The tiles as they are shown now.
    QList<CoverTile> tiles() const;

private:
    class TileStrip;

    static Task<void> loadCovers(QPointer<DesignGallery> self, PhotoLibraryService& library);
    void showCovers(const QList<QImage>& images);

    std::unique_ptr<AccessibilitySettings> m_solid;
    TileStrip* m_tiles;
    ViewTask<int> m_load;
};

} // namespace lv
