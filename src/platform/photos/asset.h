#pragma once

#include "platform/core/date.h"
#include "platform/photos/assetmediatype.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace lv {

// One asset of the library as read in one fetch.
struct Asset {
    QString localIdentifier;
    std::optional<Date> creationDate;
    AssetMediaType mediaType = AssetMediaType::unknown;
    quint32 mediaSubtypes = 0;
    qint64 pixelWidth = 0;
    qint64 pixelHeight = 0;
    double duration = 0;
    bool isFavorite = false;
    bool hasAdjustments = false;
    bool isHidden = false;
    AssetSourceType sourceType = AssetSourceType::user;
    // Raised by every change of the asset's content or edit.
    qint64 contentSequence = 0;
    QString uniformTypeIdentifier;

    // Key-value access: "uniformTypeIdentifier" gives the text; unknown keys an invalid QVariant.
    QVariant value(QStringView key) const;

    friend bool operator==(const Asset&, const Asset&) = default;
};

} // namespace lv
