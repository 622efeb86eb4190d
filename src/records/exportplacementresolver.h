/*
 * Declares the mapping from a library selection to the placement its files are exported to. The
 * caller passes the collection tree and the stored placements with each call that needs them, so
 * the object's own state is a logger and a clock. Failures of placement() arrive as a typed
 * ResolutionError, while lookups that can come up empty return an optional. The static helpers for
 * hashing, tree lookup and paths work from their arguments alone and can be used without a
 * resolver.
 */
#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "model/records/exportplacement.h"
#include "model/runs/exportvideolayout.h"
#include "model/selection/libraryselection.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "platform/core/logger.h"
#include "platform/photos/assetmediatype.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lv {

inline constexpr auto kPlacementResolutionErrorDomain = "ExportPlacementResolver.ResolutionError";

// Turns a selection into the placement its files go to. Pure over its inputs:
// the selection, the collection tree and the placements the history stores.
class ExportPlacementResolver {
public:
    using Tree = QList<PhotoCollectionDescriptor>;
    using Placements = QList<ExportPlacement>;

    // The code is the case's position.
    class ResolutionError : public ErrorBase<ResolutionError> {
    public:
        // Add new cases at the end. Inserting or reordering would shift the codes:
        // timelineYearNotResolvable sits at position 2 and would become 3 if a case were put
        // before it.
        enum class Case { albumNotFound, folderNotResolvable, timelineYearNotResolvable };

        // The constructor is private, so callers build errors through these factories. Each takes
        // the one detail its case has, a collection id or a year.
        static ResolutionError albumNotFound(const QString& collectionId);
        static ResolutionError folderNotResolvable(const QString& collectionId);
        static ResolutionError timelineYearNotResolvable(int year);

        Case errorCase() const { return m_case; }
        const QString& collectionId() const { return m_collectionId; }
        int year() const { return m_year; }

        // Compares the details as well as the case, so two albumNotFound errors for different
        // collections are not equal.
        friend bool operator==(const ResolutionError& lhs, const ResolutionError& rhs)
        {
            return lhs.m_case == rhs.m_case && lhs.m_collectionId == rhs.m_collectionId && lhs.m_year == rhs.m_year;
        }

    private:
        ResolutionError(Case errorCase, QString collectionId, int year);

        Case m_case;
        QString m_collectionId;
        int m_year;
    };

    // The clock is a parameter so that a caller can supply a fixed time. The default reads
    // Date::now() when it is called, not when the resolver is built. An empty function would throw
    // std::bad_function_call once called.
    explicit ExportPlacementResolver(std::function<Date()> now = [] { return Date::now(); });

    // Throws ResolutionError.
    ExportPlacement placement(const LibrarySelection& selection, const Tree& tree, const Placements& stored) const;
    std::optional<ExportPlacement> storedPlacement(const LibrarySelection& selection, const Tree& tree,
                                                   const Placements& stored) const;
    // The identifier is optional because nullopt and an empty string are different values and do
    // not compare equal.
    std::optional<ExportPlacement> latestStoredPlacement(ExportPlacement::Kind kind,
                                                         const std::optional<QString>& collectionLocalIdentifier,
                                                         const QString& displayPathHash,
                                                         const Placements& stored) const;

    ExportPlacement timelinePlacement(int year, int month) const;
    ExportPlacement favoritesPlacement() const;
    ExportPlacement albumPlacement(const PhotoCollectionDescriptor& album, const QString& folderName) const;
    ExportPlacement sharedAlbumPlacement(const PhotoCollectionDescriptor& sharedAlbum, const QString& folderName) const;

    QString uniqueAlbumFolderName(const QString& name, const QString& folderPath,
                                  const PhotoCollectionDescriptor& album, const Tree& tree,
                                  const Placements& stored) const;
    QString uniqueSharedAlbumFolderName(const QString& name, const PhotoCollectionDescriptor& sharedAlbum,
                                        const Tree& tree, const Placements& stored) const;

    static QString displayPathHash(const QStringList& folderTitles, const QString& name);
    static QString shortSHA256Hex(const QString& text, int length);
    static std::optional<PhotoCollectionDescriptor> findAlbum(const QString& id, const Tree& tree);
    static std::optional<PhotoCollectionDescriptor> findSharedAlbum(const QString& id, const Tree& tree);
    static QList<PhotoCollectionDescriptor> albums(const Tree& tree);
    static QString joinedFolderPath(const QStringList& folderTitles);
    static std::optional<QString> storedAlbumFolderName(const ExportPlacement& placement, const QString& folderPath);
    // Returns the type that directoryPath() takes as its subfolder, so the result can be passed on
    // without unwrapping.
    static std::optional<QString> videoSubfolderName(AssetMediaType mediaType, ExportVideoLayout layout);
    static QString directoryPath(const ExportPlacement& placement, const std::optional<QString>& subfolder);

private:
    // Carries what chooseFolderName() decides from. That method is static and sees neither the
    // tree nor the stored placements, so whatever affects the choice has to be put in here first.
    // The ids keep their order, while the two key sets only answer membership.
    struct Contest {
        QString name;
        QStringList ids;
        QSet<QString> storedKeys;
        QSet<QString> siblingKeys;
        QString ownId;
    };

    // Accepts an optional descriptor, so a result of findAlbum() or findSharedAlbum() can be
    // handed over without a check at the call.
    std::optional<ExportPlacement> storedPlacementOf(ExportPlacement::Kind kind,
                                                     const std::optional<PhotoCollectionDescriptor>& descriptor,
                                                     const Placements& stored) const;
    QStringList contenderIds(ExportPlacement::Kind kind, const QString& name, const PhotoCollectionDescriptor& own,
                             const QList<PhotoCollectionDescriptor>& siblings, const Placements& stored) const;
    static QString chooseFolderName(const Contest& contest);

    Logger m_logger;
    std::function<Date()> m_now;
};

} // namespace lv
