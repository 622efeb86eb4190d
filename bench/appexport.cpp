// The application itself, as scripts/run builds it: offscreen, with its window and
// views alive, "Export All" pressed in the toolbar with nothing exported yet, over
// the 10,000-asset demo library and over 300 12-megapixel HEIC photos (converted
// to JPEG), into a journalled ext4 file system on a loop device made here and into
// the build folder's own file system; beside `cp -r` plus `sync -f` of the same
// resource files on the same file system in the same run. Each export runs in a
// process of its own, so that its peak memory is its own; the syncs it asks for
// are counted where they enter the C library.
// A whole-program run with its own entry point; it prints its figures.
// Arguments: `demo` and/or `heic` (both when none is given).

#include "benchsupport.h"

#include "app/appcore.h"
#include "app/staterootlock.h"
#include "export/exportmanager.h"
#include "export/exportsettings.h"
#include "model/runs/exportprogressstate.h"
#include "model/runs/exportversionselection.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "platform/media/exifblock.h"
#include "platform/media/heifwriter.h"
#include "platform/photos/photolibrary.h"
#include "ui/design/widgetfolderpanel.h"
#include "ui/design/widgetsamefolderalert.h"
#include "ui/export/exporttoolbarview.h"
#include "ui/shell/activemainwindow.h"
#include "ui/shell/lumvaleapp.h"
#include "ui/shell/lumvalequitdelegate.h"
#include "ui/shell/mainwindow.h"

#include <QApplication>
#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {
std::atomic<qint64> g_syncs = 0;
} // namespace

// Every sync of the process passes here: the product's own calls and the toolkit's.
extern "C" int fsync(int fd)
{
    ++g_syncs;
    return int(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    ++g_syncs;
    return int(syscall(SYS_fdatasync, fd));
}

extern "C" int syncfs(int fd)
{
    ++g_syncs;
    return int(syscall(SYS_syncfs, fd));
}

namespace lv {
namespace {

constexpr int kDemoAssets = 10'000;
constexpr int kHeicPhotos = 300;
const QSize kTwelveMegapixels(4032, 3024);
constexpr const char* kChildArgument = "--export-child";

bool runCommand(const QString& program, const QStringList& arguments, bool quiet = false)
{
    QProcess process;
    process.setProcessChannelMode(quiet ? QProcess::MergedChannels : QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.read(64).split(' ').value(0).toDouble();
}

// ---- The export, in a process of its own ----------------------------------

struct ChildFigures {
    double seconds = 0;
    qint64 completed = 0;
    qint64 failed = 0;
    qint64 syncs = 0;
    double peakMiB = 0;
    double longestTurnMs = 0;
    double longestBusyMs = 0;
};

// The defaults of a user who finished onboarding with `destination` chosen and
// every version asked for (as the engine's benchmark exports).
std::shared_ptr<InMemoryUserDefaults> exportDefaults(const QString& destination, bool convert)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    const auto volumes = std::make_shared<const VolumeInfo>();
    defaults->setValue(PhotoLibraryAuthorization::kDefaultsKey, true);
    defaults->setValue(QStringLiteral("ExportDestinationBookmark"), FolderBookmark(volumes).create(destination));
    defaults->setValue(QString::fromLatin1(AppCore::kOnboardingKey), true);
    defaults->setValue(QString::fromLatin1(ExportSettings::kVersionSelectionKey),
                       toRawValue(ExportVersionSelection::editedWithOriginals));
    defaults->setValue(QString::fromLatin1(ExportSettings::kLivePhotosPairedExportKey), true);
    defaults->setValue(QString::fromLatin1(ExportSettings::kConvertHEICToJPEGKey), convert);
    return defaults;
}

// The toolbar's primary button once it offers "Export All" and can be pressed.
QPushButton* exportAllButton(MainWindow& window)
{
    const QList<QPushButton*> buttons
        = window.findChildren<QPushButton*>(QString::fromLatin1(ExportToolbarView::kPrimaryObjectName));
    for (QPushButton* button : buttons) {
        if (button->isVisible() && button->isEnabled() && button->text() == u"Export All")
            return button;
    }
    return nullptr;
}

int runExportChild(int argc, char** argv, const QString& library, const QString& destination,
                   const QString& stateRoot, bool convert)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    LumvaleApp::Dialogs dialogs = LumvaleApp::makeDialogs();
    AppComposition::Seams seams{dialogs.folderPanel.get(), dialogs.sameFolderAlert.get(),
                                std::make_unique<bench::GrantingPrompt>()};
    AppComposition composition
        = AppComposition::production(std::move(seams), exportDefaults(destination, convert), stateRoot, library);
    LumvaleApp app(std::move(composition), StateRootLock::acquire(stateRoot), std::move(dialogs), {});
    app.launch();
    MainWindow* window = mainWindows().first();
    AppCore& core = app.core();
    QPushButton* button = nullptr;
    QElapsedTimer waiting;
    waiting.start();
    bench::spinUntil([&] {
        button = exportAllButton(*window);
        return (button && core.exportRecordStore().state() == RecordStoreState::ready
                && core.autoSyncPhotoChangeAdapter().lastCatchUpSummary().has_value())
            || waiting.hasExpired(120'000);
    });
    if (!button) {
        std::fprintf(stderr, "the toolbar never offered Export All\n");
        return 1;
    }

    const ExportProgressState& progress = core.exportManager().progressState();
    const qint64 syncsBefore = g_syncs;
    bench::StallMeter turns(1);
    turns.start();
    QElapsedTimer clock;
    clock.start();
    button->click();
    turns.runUntil([&progress] { return progress.manualSummary().has_value(); });
    ChildFigures figures;
    figures.seconds = clock.nsecsElapsed() / 1e9;
    turns.stop();
    figures.syncs = g_syncs - syncsBefore;
    figures.completed = progress.manualSummary()->completedCount;
    figures.failed = progress.manualSummary()->failedCount;
    figures.peakMiB = bench::residentMiB("VmHWM:");
    figures.longestTurnMs = turns.longestGapMs();
    figures.longestBusyMs = turns.longestBusyMs();

    bool prepared = false;
    QObject::connect(&app.quitDelegate(), &LumvaleQuitDelegate::terminationPrepared, [&prepared] { prepared = true; });
    app.quitDelegate().requestQuit();
    bench::spinUntil([&prepared] { return prepared; });
    std::printf("%.6f %lld %lld %lld %.1f %.1f %.1f\n", figures.seconds, qlonglong(figures.completed),
                qlonglong(figures.failed), qlonglong(figures.syncs), figures.peakMiB, figures.longestTurnMs,
                figures.longestBusyMs);
    return 0;
}

// ---- The libraries ----------------------------------------------------------

// `count` 12-megapixel HEIC photos with a phone's 320-pixel thumbnail, a day apart,
// imported by the library tool into a new library in `folder`.
bool makeHeicLibrary(const QString& folder, const QString& sources, int count)
{
    QDir().mkpath(sources);
    const QImage picture = bench::cameraPicture(kTwelveMegapixels);
    std::atomic<int> next = 0;
    std::atomic<bool> failed = false;
    std::vector<std::thread> encoders;
    // A few at a time: each encoder takes hundreds of megabytes.
    for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u); ++i) {
        encoders.emplace_back([&] {
            for (int index = next++; index < count; index = next++) {
                HeifWriter::Options options;
                options.iccProfile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
                options.exif = ExifBlock::make(QDateTime(QDate(2024, 1, 1).addDays(index), QTime(12, 0)), 1);
                options.thumbnailSize = 320;
                try {
                    HeifWriter::write(sources + QStringLiteral("/IMG_%1.HEIC").arg(1000 + index), picture, options);
                } catch (const Error&) {
                    failed = true;
                }
            }
        });
    }
    for (std::thread& encoder : encoders)
        encoder.join();
    // The encoders' gigabytes go back before the exports run beside this process.
    malloc_trim(0);
    const QString tool = QStringLiteral(LUMVALE_LIBRARY_TOOL);
    return !failed && runCommand(tool, {QStringLiteral("create"), folder})
        && runCommand(tool, {QStringLiteral("import"), folder, sources}, true);
}

QString heicLibrary(const QTemporaryDir& scratch)
{
    const QString kept = bench::keptDemoLibraryFolder(kHeicPhotos);
    const QString folder = kept.isEmpty() ? scratch.filePath(QStringLiteral("HEIC Library"))
                                          : kept + QStringLiteral(" HEIC");
    if (QFileInfo::exists(folder + QStringLiteral("/catalog.sqlite")))
        return folder;
    QDir(folder).removeRecursively();
    const QString sources = scratch.filePath(QStringLiteral("heic-sources"));
    const bool made = makeHeicLibrary(folder, sources, kHeicPhotos);
    QDir(sources).removeRecursively();
    if (!made) {
        std::fprintf(stderr, "the HEIC library could not be made (no HEVC encoder?)\n");
        return {};
    }
    return folder;
}

// ---- The file systems -------------------------------------------------------

// A journalled ext4 file system made with plain mkfs.ext4, as a user's drive is,
// on a loop device; not mounted where loop mounts are refused.
class LoopMount {
public:
    explicit LoopMount(const QString& folder)
        : m_image(folder + QStringLiteral("/ext4.img"))
        , m_point(folder + QStringLiteral("/ext4"))
    {
        QDir().mkpath(m_point);
        m_mounted = runCommand(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("8G"), m_image})
            && runCommand(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), m_image}, true)
            && runCommand(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_point}, true);
    }
    ~LoopMount()
    {
        if (m_mounted)
            runCommand(QStringLiteral("umount"), {m_point});
        QFile::remove(m_image);
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool isMounted() const { return m_mounted; }
    const QString& point() const { return m_point; }

private:
    QString m_image;
    QString m_point;
    bool m_mounted = false;
};

// ---- One measurement --------------------------------------------------------

struct Case {
    const char* name;
    QString library;
    bool convert;
};

// Seconds of `cp -r` of the mirror plus `sync -f` of the copy's file system.
double copyAndSync(const QString& mirror, const QString& target)
{
    runCommand(QStringLiteral("sync"), {});
    QElapsedTimer clock;
    clock.start();
    const bool copied = runCommand(QStringLiteral("cp"), {QStringLiteral("-r"), mirror, target})
        && runCommand(QStringLiteral("sync"), {QStringLiteral("-f"), target});
    const double seconds = clock.nsecsElapsed() / 1e9;
    QDir(target).removeRecursively();
    return copied ? seconds : 0;
}

std::optional<ChildFigures> exportInChild(const Case& c, const QString& destination, const QString& stateRoot)
{
    runCommand(QStringLiteral("sync"), {});
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    child.setReadChannel(QProcess::StandardOutput);
    // The application's own log lines go where they would without a journal.
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kChildArgument), c.library, destination, stateRoot,
                 c.convert ? QStringLiteral("1") : QStringLiteral("0")});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "the export process failed\n");
        return std::nullopt;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (fields.size() != 7)
        return std::nullopt;
    return ChildFigures{fields[0].toDouble(), fields[1].toLongLong(), fields[2].toLongLong(), fields[3].toLongLong(),
                        fields[4].toDouble(), fields[5].toDouble(), fields[6].toDouble()};
}

void measure(const Case& c, const QString& mirror, const bench::FileTotals& expected, const QString& fileSystem,
             const QString& where)
{
    const QString destination = where + QStringLiteral("/Backups");
    // The history stays where a user's is, on the computer's own disk.
    const QString stateRoot = QFileInfo(where).path() + QStringLiteral("/state");
    QDir().mkpath(destination);
    const double loadBefore = loadAverage();
    const double copySeconds = copyAndSync(mirror, where + QStringLiteral("/copy"));
    const std::optional<ChildFigures> run = exportInChild(c, destination, stateRoot);
    const bench::FileTotals exported = bench::visibleFiles(destination);
    QDir(destination).removeRecursively();
    QDir(stateRoot).removeRecursively();
    std::printf("%s library into %s:\n", c.name, qPrintable(fileSystem));
    if (!run) {
        std::printf("  the export did not finish\n");
        return;
    }
    const double files = double(exported.files);
    std::printf("  export:        %8.2f s, %lld files of %lld (%.0f MB), %lld assets completed, %lld failed\n",
                run->seconds, qlonglong(exported.files), qlonglong(expected.files), exported.bytes / 1e6,
                qlonglong(run->completed), qlonglong(run->failed));
    std::printf("  files/s:       %8.1f (cp -r + sync -f of the library's files: %.2f s, %.0f files/s)\n",
                files / run->seconds, copySeconds, expected.files / copySeconds);
    std::printf("  ratio:         %8.1f x cp -r + sync -f\n", run->seconds / copySeconds);
    std::printf("  syncs/file:    %8.2f (%lld syncs)\n", double(run->syncs) / files, qlonglong(run->syncs));
    std::printf("  peak memory:   %8.0f MiB resident\n", run->peakMiB);
    std::printf("  main loop:     longest turn %.1f ms, its CPU at most %.1f ms (bound 16 ms)\n", run->longestTurnMs,
                run->longestBusyMs);
    std::printf("  load average:  %.1f before, %.1f after\n", loadBefore, loadAverage());
}

int runBenchmark(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList wanted = application.arguments().mid(1);
    if (wanted.isEmpty())
        wanted = {QStringLiteral("demo"), QStringLiteral("heic")};
    // Beside the build, on its file system rather than a memory-backed /tmp.
    QTemporaryDir scratch(QCoreApplication::applicationDirPath() + QStringLiteral("/appexport-XXXXXX"));
    QList<Case> cases;
    if (wanted.contains(u"demo")) {
        const QString library = bench::demoLibraryFolder(kDemoAssets, scratch);
        if (!library.isEmpty())
            cases.append({"10,000-asset demo", library, false});
    }
    if (wanted.contains(u"heic")) {
        const QString library = heicLibrary(scratch);
        if (!library.isEmpty())
            cases.append({"300 12-megapixel HEIC (to JPEG)", library, true});
    }
    LoopMount loop(scratch.filePath(QStringLiteral("loop")));
    if (!loop.isMounted())
        std::printf("journalled ext4 skipped: a loop device could not be made and mounted here\n");
    for (const Case& c : std::as_const(cases)) {
        const QString mirror = scratch.filePath(QStringLiteral("mirror"));
        bench::linkExportedResources(c.library, mirror);
        const bench::FileTotals expected = bench::visibleFiles(mirror);
        if (loop.isMounted())
            measure(c, mirror, expected, QStringLiteral("a journalled ext4 loop mount"), loop.point());
        const QString local = scratch.filePath(QStringLiteral("local"));
        QDir().mkpath(local);
        measure(c, mirror, expected, QStringLiteral("the build folder's file system"), local);
        QDir(mirror).removeRecursively();
        std::fflush(stdout);
    }
    return 0;
}

} // namespace
} // namespace lv

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 6 && qstrcmp(argv[1], lv::kChildArgument) == 0) {
        return lv::runExportChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                  QString::fromLocal8Bit(argv[4]), qstrcmp(argv[5], "1") == 0);
    }
    return lv::runBenchmark(argc, argv);
}
