/*
 * Makes and recognises staging names; the maker and the pattern have to change together, or files
 * made here would no longer be recognised.
 */
#include "pipeline/stagingfilenames.h"

#include <QRegularExpression>
#include <QUuid>

namespace lv {

namespace {

const QString& heicSourceSuffix()
{
    static const QString suffix = QStringLiteral(".heic-source");
    return suffix;
}

} // namespace

QString StagingFileNames::newName()
{
    // QUuid prints lowercase hex digits, while the pattern in isStagingName() accepts uppercase
    // ones, hence toUpper().
    return QStringLiteral(".lumvale-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".tmp");
}

QString StagingFileNames::heicSourceName(const QString& stagingName)
{
    return stagingName + heicSourceSuffix();
}

bool StagingFileNames::isStagingName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.lumvale-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp(\\.heic-source)?$"));
    return pattern.match(name).hasMatch();
}

} // namespace lv
