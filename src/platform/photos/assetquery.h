#pragma once

#include "platform/photos/fetchoptions.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

// One asset fetch: its options and its scope (the library, an album, or given assets).
struct AssetQuery {
    FetchOptions options;
    std::optional<QString> collectionId;
    std::optional<QStringList> localIds;
};

} // namespace lv
