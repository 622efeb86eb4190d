#pragma once

#include "destination/exportdestinationresolver.h"
#include "model/library/assetdescriptor.h"
#include "model/library/resourcedescriptor.h"
#include "model/records/exportvariant.h"
#include "platform/system/volumelimits.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

// Names the versions of one asset so that they share one stem (STEM.EXT,
// STEM_orig.EXT, STEM.MOV, STEM_orig.MOV), and turns a version into its slot
// and target path. Blocking file-system queries; run on the destination's executor.
class VariantNamePlanner {
public:
    static constexpr int kLastStemNumber = 9999;

    // The folder's claim counts and those of the asset's own records there.
    struct Claims {
        ExportDestinationResolver::ClaimCounts folder;
        ExportDestinationResolver::ClaimCounts own;
    };

    struct GroupStemQuery {
        QString stem;
        // The "_orig" companion's extension when there is one, else the one file's.
        QString mainExtension;
        // The extension of the version shown beside an "_orig" companion.
        std::optional<QString> shownExtension;
        QString folder;
        bool includesOriginalCompanion = false;
        std::optional<QString> pairedExtension;
        // Names of the asset's own files that an interrupted commit put in the
        // folder: they are taken over, so they do not take a candidate.
        QStringList interruptedFilenames;
    };

    struct VersionQuery {
        ExportVariant variant = ExportVariant::original;
        AssetDescriptor asset;
        // From the version's byte source.
        QString sourceFilename;
        QList<ResourceDescriptor> resources;
        QString folder;
        std::optional<QString> groupStem;
        bool namesOriginalAsCompanion = false;
        std::optional<QString> interruptedFilename;
        // Of the target folder's volume.
        VolumeLimits limits;
    };

    struct PreparedVariant {
        ExportDestinationResolver::Slot slot;
        QString path;
        // The target is this version's file, put in place by an interrupted commit.
        bool isInterrupted = false;
        friend bool operator==(const PreparedVariant&, const PreparedVariant&) = default;
    };

    explicit VariantNamePlanner(ExportDestinationResolver resolver = {});

    // A base name from the library as the volume can hold it: where names must be
    // portable, mapped as folder names are; elsewhere unchanged.
    static QString baseName(const QString& name, const VolumeLimits& limits);

    // The first candidate STEM, STEM (1), ... whose every name is free; STEM (9999) unchecked.
    QString planGroupStem(const GroupStemQuery& query, const Claims& claims) const;
    // The same search over the single name C_orig.E.
    QString planPairedStem(const QString& stem, const QString& originalExtension, const QString& folder,
                           const Claims& claims) const;
    // Throws ExportError 5 for a taken fixed name of an original, and
    // ExportDestinationError::invalidRelativePath for a name that is not one path component.
    PreparedVariant prepareVersion(const VersionQuery& query, const Claims& claims) const;

private:
    ExportDestinationResolver::Slot slotFor(const VersionQuery& query, const Claims& claims) const;

    ExportDestinationResolver m_resolver;
};

} // namespace lv
