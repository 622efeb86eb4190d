/*
 * Builds the errors for a destination folder that cannot be reached, prepared or used. Each
 * factory pairs one case with its message and passes on the path, underlying error or relative
 * path that belongs to it. They all go through the private constructor, which also turns the case
 * into the numeric error code.
 */
#include "model/destination/exportdestinationerror.h"

namespace lv {

// The code is the enumerator's number, from 0 for notDirectory to 10 for inUse, so inserting or
// reordering cases changes the codes of existing errors.
ExportDestinationError::ExportDestinationError(Case errorCase, QString description, std::optional<QString> path,
                                               std::shared_ptr<const Error> underlying, QString relativePath)
    : ErrorBase(QString::fromLatin1(kExportDestinationErrorDomain), static_cast<qint64>(errorCase),
                std::move(description), std::move(path), std::move(underlying))
    , m_case(errorCase)
    , m_relativePath(std::move(relativePath))
{
}

ExportDestinationError ExportDestinationError::notDirectory(const QString& path)
{
    return {Case::notDirectory, QStringLiteral("Path exists but is not a folder: ") + path, path};
}

ExportDestinationError ExportDestinationError::failedToCreateFolder(const QString& path, const Error& underlying)
{
    // The cause appears twice: its description as text in the message, and a clone that this error
    // holds, so the caller's object is not referred to afterwards.
    return {Case::failedToCreateFolder,
            QStringLiteral("Failed to create folder at ") + path + QStringLiteral(": ") + underlying.description(),
            path, underlying.clone()};
}

ExportDestinationError ExportDestinationError::invalidRelativePath(const QString& relativePath)
{
    // The relative path goes into its own field and path() is left unset, since there is no
    // absolute path to report.
    return {Case::invalidRelativePath, QStringLiteral("Invalid relative path: ") + relativePath, std::nullopt, nullptr,
            relativePath};
}

ExportDestinationError ExportDestinationError::noSelection()
{
    return {Case::noSelection, QStringLiteral("No export folder selected.")};
}

ExportDestinationError ExportDestinationError::notAvailable()
{
    return {Case::notAvailable, QStringLiteral("Export folder is not reachable (drive unplugged?).")};
}

ExportDestinationError ExportDestinationError::notWritable()
{
    return {Case::notWritable, QStringLiteral("Export folder is read-only.")};
}

ExportDestinationError ExportDestinationError::invalidYear()
{
    return {Case::invalidYear, QStringLiteral("Invalid year.")};
}

ExportDestinationError ExportDestinationError::invalidMonth()
{
    return {Case::invalidMonth, QStringLiteral("Invalid month.")};
}

ExportDestinationError ExportDestinationError::scopeAccessDenied()
{
    return {Case::scopeAccessDenied,
            QStringLiteral("Could not access the selected folder due to sandbox restrictions.")};
}

ExportDestinationError ExportDestinationError::pathTooLong()
{
    return {Case::pathTooLong, QStringLiteral("The generated export path is too long.")};
}

ExportDestinationError ExportDestinationError::inUse(const QString& folder, const std::optional<QString>& owner)
{
    // The owner appears only in the message: owner "A" ends it with "folder (A).", no owner with
    // "folder.".
    const QString who = owner ? QStringLiteral(" (") + *owner + u')' : QString();
    return {Case::inUse, QStringLiteral("Another Lumvale is exporting to this folder") + who + u'.', folder};
}

bool operator==(const ExportDestinationError& lhs, const ExportDestinationError& rhs)
{
    // Descriptions are not compared, so two inUse errors for the same folder are equal even when
    // their owners differ.
    return lhs.m_case == rhs.m_case && lhs.path() == rhs.path() && lhs.m_relativePath == rhs.m_relativePath;
}

} // namespace lv
