/*
 * Makes a real exFAT, FAT32 or NTFS volume in an image file and mounts it. mount() checks what the
 * machine offers, then attach() formats the image and binds it to a loop device, and mountDevice()
 * mounts that device on a folder beside the image. Outside tools do the work through runTool(),
 * and their error text reaches the caller in `whyNot`. m_device and m_mounted record what has to
 * be undone.
 */
#include "support/loopvolume.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace lv::test {

namespace {

// How to format and mount one type. The image path is added after makeArguments, so these hold
// options only.
struct Tools {
    const char* make;
    QStringList makeArguments;
    const char* mounter;
};

Tools toolsFor(LoopVolume::Type type)
{
    switch (type) {
    case LoopVolume::Type::exfat:
        return {"mkfs.exfat", {}, "mount.exfat-fuse"};
    case LoopVolume::Type::vfat:
        return {"mkfs.vfat", {QStringLiteral("-F"), QStringLiteral("32")}, "mount"};
    case LoopVolume::Type::ntfs:
        return {"mkntfs", {QStringLiteral("-F"), QStringLiteral("-Q")}, "ntfs-3g"};
    }
    return {};
}

QString tool(const char* name)
{
    // With a list of folders given, PATH is not searched: a tool installed elsewhere counts as
    // missing.
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// Runs a tool to its end; its output, or why it failed, in `output`.
bool runTool(const char* name, const QStringList& arguments, QString& output)
{
    const QString program = tool(name);
    if (program.isEmpty()) {
        output = QStringLiteral("%1 is not installed").arg(QLatin1String(name));
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits up to a minute. A program that could not be started ends here too, with the same
    // message.
    if (!process.waitForFinished(60000)) {
        output = QStringLiteral("%1 did not finish").arg(QLatin1String(name));
        return false;
    }
    // Trimming removes the final newline, which matters to attach(): it uses this text as a device
    // path and as a UUID.
    output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        output = QStringLiteral("%1 failed: %2").arg(QLatin1String(name), output);
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<LoopVolume> LoopVolume::mount(Type type, QString& whyNot)
{
    if (::geteuid() != 0) {
        whyNot = QStringLiteral("mounting a loop volume needs root");
        return nullptr;
    }
    if (!QFile::exists(QStringLiteral("/dev/loop-control")) || !QFile::exists(QStringLiteral("/dev/fuse"))) {
        whyNot = QStringLiteral("no loop devices or no FUSE here");
        return nullptr;
    }
    std::unique_ptr<LoopVolume> volume(new LoopVolume);
    volume->m_type = type;
    if (!volume->m_folder.isValid()) {
        whyNot = QStringLiteral("no temporary folder");
        return nullptr;
    }
    // On failure the volume is destroyed on return, and its destructor detaches a loop device that
    // attach() had already bound.
    if (!volume->attach(whyNot) || !volume->mountDevice(whyNot))
        return nullptr;
    return volume;
}

LoopVolume::~LoopVolume()
{
    // Undoes the set-up backwards: unmount, then detach the device, and last the temporary folder
    // with the image, which goes with the members.
    unmount();
    if (!m_device.isEmpty()) {
        QString ignored;
        runTool("losetup", {QStringLiteral("-d"), m_device}, ignored);
    }
}

bool LoopVolume::attach(QString& whyNot)
{
    m_image = m_folder.filePath(QStringLiteral("volume.img"));
    m_mountPoint = m_folder.filePath(QStringLiteral("mount"));
    QFile image(m_image);
    // 64 << 20 is 67108864 bytes, or 64 MiB.
    if (!QDir().mkpath(m_mountPoint) || !image.open(QIODevice::WriteOnly) || !image.resize(64 << 20)) {
        whyNot = QStringLiteral("cannot make the volume's image");
        return false;
    }
    image.close();
    const Tools tools = toolsFor(m_type);
    QString output;
    if (!runTool(tools.make, tools.makeArguments + QStringList{m_image}, output)) {
        whyNot = output;
        return false;
    }
    // With -f the first free loop device is taken, and --show prints its path.
    if (!runTool("losetup", {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, output)) {
        whyNot = output;
        return false;
    }
    m_device = output;
    // A volume without a readable UUID is still usable: m_uuid just stays empty.
    if (runTool("blkid", {QStringLiteral("-s"), QStringLiteral("UUID"), QStringLiteral("-o"), QStringLiteral("value"),
                          m_device},
                output))
        m_uuid = output;
    return true;
}

bool LoopVolume::mountDevice(QString& whyNot)
{
    const Tools tools = toolsFor(m_type);
    QStringList arguments{m_device, m_mountPoint};
    if (m_type == Type::vfat)
        arguments = QStringList{QStringLiteral("-t"), QStringLiteral("vfat")} + arguments;
    QString output;
    if (!runTool(tools.mounter, arguments, output)) {
        whyNot = output;
        return false;
    }
    m_mounted = true;
    return true;
}

void LoopVolume::unmount()
{
    if (!m_mounted)
        return;
    QString ignored;
    // A failed umount leaves m_mounted true, so remount() reports failure instead of mounting a
    // second time.
    m_mounted = !runTool("umount", {m_mountPoint}, ignored);
}

bool LoopVolume::remount()
{
    unmount();
    QString ignored;
    return !m_mounted && mountDevice(ignored);
}

} // namespace lv::test
