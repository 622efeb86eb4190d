#pragma once

#include "model/records/exportvariant.h"
#include "model/records/exportvariantreason.h"

#include <QString>

#include <exception>
#include <optional>

namespace lv {

// How the exporter reads and turns the errors of one version.
class VariantFailures {
public:
    // What a version without bytes is recorded with.
    struct MissingByteSource {
        std::optional<ExportVariantReason> reason;
        // The record's last error and the failure's description.
        QString text;
        // The run failure's signature: the reason's short label, else the text.
        QString message;
    };

    enum class EditedProduction { render, conversion };

    static MissingByteSource missingByteSource(ExportVariant variant);

    // A file or folder on the way is missing (ENOENT, ENOTDIR, here or underneath).
    static bool isMissingFileError(const std::exception& error);
    // A reuse source that cannot be read, so the library is asked instead.
    static bool isUnreadableSourceError(const std::exception& error);

    // The error a failed render or conversion of an edit leaves the version with:
    // cancellation, destination failures and passing library failures unchanged
    // (the job stops or retries them); anything else means the edit is unavailable.
    static std::exception_ptr editedProductionFailure(std::exception_ptr error, EditedProduction production,
                                                      const QString& assetId, ExportVariant variant);
    // The same for a conversion of the library's unedited photo, which is no edit:
    // its own error is kept, an undecodable file named by the photo's file name.
    static std::exception_ptr photoConversionFailure(std::exception_ptr error, const QString& photoFilename,
                                                     const QString& assetId, ExportVariant variant);

    // Whether a library write's error may stand for a full destination, which a
    // capacity read below the resource's size then confirms.
    static bool mayBeOutOfSpace(const std::exception& error, std::optional<qint64> resourceSize);
    // ENOSPC carrying the library's error and its text.
    static std::exception_ptr outOfSpace(const std::exception& error);
};

} // namespace lv
