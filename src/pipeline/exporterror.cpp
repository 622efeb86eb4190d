/*
 * Builds the export errors, each factory pairing a code with its English text under one shared
 * domain. The code alone does not always identify the factory, since both paired-original errors
 * use pairedOriginalNameTaken and differ only in their text.
 */
#include "pipeline/exporterror.h"

namespace lv {

ExportError::ExportError(Code code, QString description)
    : ErrorBase(QString::fromLatin1(kExportErrorDomain), code, std::move(description))
{
}

ExportError ExportError::exportFolderInaccessible()
{
    // The braces call the two-argument constructor, which for this reason cannot be made explicit.
    return {folderAccessFailed, QStringLiteral("Failed to access the export folder")};
}

ExportError ExportError::assetMissingForResourceWrite()
{
    return {assetNotFoundForResourceWrite, QStringLiteral("Asset not found for resource write")};
}

ExportError ExportError::matchingResourceMissing()
{
    return {resourceNotFound, QStringLiteral("Matching photo library resource not found")};
}

ExportError ExportError::pairedOriginalOnDisk(const QString& filename)
{
    return {pairedOriginalNameTaken, QStringLiteral("Paired original filename already exists on disk: ") + filename};
}

ExportError ExportError::pairedOriginalRecorded(const QString& filename)
{
    // A record can outlive its file, so the name may stay taken after a deletion; the text
    // therefore names the menu command to run, and has to follow that menu's wording.
    return {pairedOriginalNameTaken, QStringLiteral("Paired original filename is recorded for another exported file: ")
                                         + filename
                                         + QStringLiteral(". If you deleted that file, run File → Import Existing "
                                                          "Backup…")};
}

ExportError ExportError::assetMissingForVideoRender()
{
    return {assetNotFoundForVideoRender, QStringLiteral("Asset not found for video render")};
}

ExportError ExportError::missingExportSession()
{
    return {noExportSession, QStringLiteral("The photo library returned no video export session")};
}

ExportError ExportError::failedExportSession()
{
    // The text does not carry the state the session ended in.
    return {exportSessionFailed, QStringLiteral("Video export session ended in a non-success state")};
}

ExportError ExportError::couldNotDecodeImage(const QString& filename)
{
    return {undecodableImage, QStringLiteral("Could not decode image at ") + filename};
}

} // namespace lv
