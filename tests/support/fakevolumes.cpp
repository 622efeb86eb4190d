/*
 * Imitates the system's mount information with files in a folder: a mountinfo table, empty files
 * as devices, and UUID links to them. The table is kept as lines in memory and written out whole
 * after each mount or unmount. sources() hands the paths, and a lookup of placed paths, to a
 * VolumeInfo.
 */
#include "support/fakevolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lv::test {

namespace {

QString escaped(QString field)
{
    // Backslashes go first, or those added for spaces would be escaped again: "a b" has to become
    // "a\040b", not "a\134040b".
    return field.replace(u'\\', QStringLiteral("\\134")).replace(u' ', QStringLiteral("\\040"));
}

} // namespace

FakeVolumes::FakeVolumes(QString folder)
    : m_folder(std::move(folder))
{
    QDir().mkpath(m_folder + QStringLiteral("/dev"));
    QDir().mkpath(m_folder + QStringLiteral("/by-uuid"));
    // The root stays at index 0, which unmount() never reaches.
    m_lines.append(QStringLiteral("1 0 254:0 / / rw,relatime - ext4 /dev/fake-root rw"));
    writeTable();
}

qint64 FakeVolumes::mount(const QString& mountPoint, const QString& type, const QString& device,
                        const std::optional<QString>& uuid)
{
    const QString source = m_folder + QStringLiteral("/dev/") + device;
    QFile(source).open(QIODevice::WriteOnly);
    // A link that exists already is not replaced, so the first device given a UUID keeps it.
    if (uuid)
        QFile::link(source, m_folder + QStringLiteral("/by-uuid/") + *uuid);
    const qint64 id = m_nextId++;
    m_lines.append(QStringLiteral("%1 1 0:%2 / %3 rw,relatime shared:%1 - %4 %5 rw")
                       .arg(id)
                       .arg(id % 1000)
                       .arg(escaped(mountPoint), type, escaped(source)));
    writeTable();
    return id;
}

void FakeVolumes::placeOnMount(const QString& path, qint64 mountId)
{
    // The key is the canonical path, so the path has to exist by now.
    m_placed.insert(QFileInfo(path).canonicalFilePath(), mountId);
}

void FakeVolumes::unmount(const QString& mountPoint)
{
    // The spaces around it keep /mnt/a from matching /mnt/ab.
    const QString field = u' ' + escaped(mountPoint) + u' ';
    // Goes from the end, so the latest of several mounts on one point is removed first.
    for (qsizetype i = m_lines.size() - 1; i > 0; --i) {
        if (m_lines[i].contains(field)) {
            m_lines.removeAt(i);
            break;
        }
    }
    writeTable();
}

VolumeInfo::Sources FakeVolumes::sources() const
{
    // The lookup gets a copy: paths placed later do not reach sources already handed out.
    const QHash<QString, qint64> placed = m_placed;
    return {m_folder + QStringLiteral("/mountinfo"), m_folder + QStringLiteral("/by-uuid"),
            [placed](const QString& path) -> std::optional<qint64> {
                if (const auto it = placed.constFind(path); it != placed.constEnd())
                    return *it;
                return std::nullopt;
            }};
}

std::shared_ptr<VolumeInfo> FakeVolumes::info() const
{
    return std::make_shared<VolumeInfo>(sources());
}

void FakeVolumes::writeTable() const
{
    QFile file(m_folder + QStringLiteral("/mountinfo"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(m_lines.join(u'\n').toUtf8() + '\n');
}

} // namespace lv::test
