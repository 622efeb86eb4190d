/*
 * Describes a destination for exported files, with its JSON form and the text names of its kinds.
 * Equality and hash both rest on the id, so a set or hash keeps one placement per id.
 */
#pragma once

#include "model/coding/datecoding.h"
#include "platform/core/date.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// Where in the destination an asset's files go. Identity is the id alone.
struct ExportPlacement {
    enum class Kind { timeline, favorites, album, sharedAlbum };

    struct YearMonth {
        int year = 0;
        int month = 0;
        friend bool operator==(const YearMonth&, const YearMonth&) = default;
    };

    Kind kind = Kind::timeline;
    QString id;
    QString displayName;
    std::optional<QString> collectionLocalIdentifier;
    QString relativePath;
    Date createdAt;

    // The month of a timeline placement, parsed from an id "timeline:<year>-<month>".
    std::optional<YearMonth> timelineYearMonth() const;

    QJsonValue toJson(DateCoding dates = DateCoding::iso8601) const;
    static ExportPlacement fromJson(const QJsonValue& value, DateCoding dates = DateCoding::iso8601);

    // Two placements with the same id but different paths or names compare equal, so this cannot
    // tell whether such a field has changed. A change here must be matched in qHash.
    friend bool operator==(const ExportPlacement& a, const ExportPlacement& b) { return a.id == b.id; }
};

inline size_t qHash(const ExportPlacement& placement, size_t seed = 0)
{
    return qHash(placement.id, seed);
}

QString toRawValue(ExportPlacement::Kind kind);
std::optional<ExportPlacement::Kind> fromRawValue(std::type_identity<ExportPlacement::Kind>, QStringView raw);

// Hashes the raw name and not the enum's number, so reordering the cases leaves the hash input
// unchanged.
inline size_t qHash(ExportPlacement::Kind kind, size_t seed = 0)
{
    return qHash(toRawValue(kind), seed);
}

} // namespace lv
