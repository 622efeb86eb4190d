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

QString StagingFileNames::claim()
{
    const QString name = QStringLiteral(".lumvale-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".tmp");
    const std::lock_guard lock(m_mutex);
    m_held.insert(name);
    return name;
}

void StagingFileNames::release(const QString& stagingName)
{
    const std::lock_guard lock(m_mutex);
    m_held.remove(stagingName);
}

bool StagingFileNames::isHeld(const QString& name) const
{
    const QString stagingName = name.endsWith(heicSourceSuffix()) ? name.chopped(heicSourceSuffix().size()) : name;
    const std::lock_guard lock(m_mutex);
    return m_held.contains(stagingName);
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

StagingFileNames& StagingFileNames::processWide()
{
    static StagingFileNames names;
    return names;
}

} // namespace lv
