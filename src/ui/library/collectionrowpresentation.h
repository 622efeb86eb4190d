#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "records/collectionsidebarstatus.h"
#include "ui/library/timelinerowpresentation.h"

#include <QString>

#include <optional>

namespace lv {

// How a row of the collections sidebar is drawn beside its title.
struct CollectionRowSymbol {
    enum class Tone { secondary, pink };
    QString symbol;
    Tone tone = Tone::secondary;
    friend bool operator==(const CollectionRowSymbol&, const CollectionRowSymbol&) = default;
};

// The row of an album, a shared album or Favorites: its symbol, title, tooltip and
// export badge (none until counted; the check, exported/total in orange, or the count).
struct CollectionRowPresentation {
    CollectionRowSymbol symbol;
    QString title;
    QString tooltip;
    TimelineRowBadge badge;
    QString accessibilityId;
    // Points before the symbol: 8 per enclosing folder.
    int indentation = 0;

    static constexpr auto kFullyExported = "Fully exported";

    static CollectionRowPresentation make(const PhotoCollectionDescriptor& descriptor, std::optional<qint64> count,
                                          int depth, const CollectionSidebarStatus::Value& status);
    // The title, then the badge in words: "Fully exported" for the check, else its text.
    QString spokenText() const;
};

// The label of a folder's group, drawn as a collection row: its symbol, title, the
// "N albums · M photos" tooltip and the badge over the albums below it.
struct FolderRowPresentation {
    static CollectionRowPresentation make(const PhotoCollectionDescriptor& descriptor, int depth, qint64 albumCount,
                                          std::optional<qint64> photoCount,
                                          const CollectionSidebarStatus::Value& status);
};

} // namespace lv
