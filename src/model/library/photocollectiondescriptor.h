#pragma once

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// One node of the collection tree, children included.
struct PhotoCollectionDescriptor {
    enum class Kind { favorites, album, folder, sharedAlbum };

    struct RangeSelection {
        QSet<QString> selection;
        QString anchor;

        friend bool operator==(const RangeSelection&, const RangeSelection&) = default;
    };

    struct PrunedSelection {
        QSet<QString> selection;
        std::optional<QString> focused;

        friend bool operator==(const PrunedSelection&, const PrunedSelection&) = default;
    };

    QString id;
    std::optional<QString> localIdentifier;
    QString title;
    Kind kind = Kind::album;
    QStringList pathComponents;
    QList<PhotoCollectionDescriptor> children;

    // The first folder with that local identifier, searched depth first in list order.
    static std::optional<PhotoCollectionDescriptor> folder(const QString& localIdentifier,
                                                           const QList<PhotoCollectionDescriptor>& nodes);
    // Every album's local identifier, folders expanded in place; repeats are kept.
    static QStringList albumIdentifiers(const QList<PhotoCollectionDescriptor>& nodes);
    // The shared albums directly in the list; folders are not entered.
    static QStringList sharedAlbumIdentifiers(const QList<PhotoCollectionDescriptor>& nodes);
    // Album identifiers of this folder's children whose ids are selected, each once.
    QStringList albumIdentifiers(const QSet<QString>& selectedIds) const;
    // Shift-click selection among this folder's direct children.
    RangeSelection rangeSelection(const std::optional<QString>& anchor, const QString& target,
                                  const QSet<QString>& current) const;
    // Keeps only ids of the folder's direct children; no folder keeps nothing.
    static PrunedSelection prunedSelection(const QSet<QString>& selected, const std::optional<QString>& focused,
                                           const PhotoCollectionDescriptor* folder);

    friend bool operator==(const PhotoCollectionDescriptor&, const PhotoCollectionDescriptor&) = default;
};

size_t qHash(const PhotoCollectionDescriptor& descriptor, size_t seed = 0);

QString toRawValue(PhotoCollectionDescriptor::Kind kind);
std::optional<PhotoCollectionDescriptor::Kind> fromRawValue(std::type_identity<PhotoCollectionDescriptor::Kind>,
                                                            QStringView raw);

inline size_t qHash(PhotoCollectionDescriptor::Kind kind, size_t seed = 0)
{
    return ::qHash(static_cast<int>(kind), seed);
}

} // namespace lv
