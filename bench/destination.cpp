// Destination figures: collision-free names in a folder of 100,000 files with
// 100,000 claimed names, and a cached folder resolution.
#include "destination/destinationdirectoryaccess.h"
#include "destination/exportdestinationresolver.h"
#include "persistence/filenameclaims.h"
#include "persistence/productionfileioservice.h"
#include "platform/fs/syscalls.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>

namespace lv {
namespace {

using Slot = ExportDestinationResolver::Slot;

constexpr int kFiles = 100'000;
constexpr int kClaims = 100'000;

void createFile(const QString& path)
{
    FileDescriptor descriptor;
    if (sys::openPath(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, descriptor) != 0)
        qFatal("cannot create %s", qPrintable(path));
}

// IMG_0001.HEIC and its numbers 1 to 9,999 are taken, the even ones by files
// and the odd ones by claims of other assets; the other files and claims fill
// the folder and the claim map to 100,000 each.
struct CrowdedFolder {
    QTemporaryDir temporary;
    QString folder = QDir::cleanPath(temporary.path());
    ExportDestinationResolver::ClaimCounts claims;

    CrowdedFolder()
    {
        const auto collisionName = [](int n) {
            return n == 0 ? QStringLiteral("IMG_0001.HEIC") : QStringLiteral("IMG_0001 (%1).HEIC").arg(n);
        };
        int files = 0;
        for (int n = 0; n < ExportDestinationResolver::kMaximumCollisionNumber; ++n) {
            if (n % 2 == 0) {
                createFile(folder + u'/' + collisionName(n));
                ++files;
            } else {
                claims.insert(FilenameClaims<int>::claimKey(collisionName(n)), 1);
            }
        }
        for (int i = 0; files < kFiles; ++i, ++files)
            createFile(folder + QStringLiteral("/P%1.JPG").arg(i, 6, 10, QChar(u'0')));
        for (int i = 0; claims.size() < kClaims; ++i)
            claims.insert(FilenameClaims<int>::claimKey(QStringLiteral("C%1.JPG").arg(i, 6, 10, QChar(u'0'))), 1);
    }
};

CrowdedFolder& crowdedFolder()
{
    static CrowdedFolder instance;
    return instance;
}

void resolveName(benchmark::State& state, const QString& base)
{
    CrowdedFolder& crowded = crowdedFolder();
    const ExportDestinationResolver resolver;
    const Slot slot{crowded.folder, base + QStringLiteral(".HEIC"),
                    Slot::CollisionPolicy::suffix(base, QStringLiteral("HEIC"))};
    const ExportDestinationResolver::ClaimCounts own;
    for (auto _ : state)
        benchmark::DoNotOptimize(resolver.resolve(slot, crowded.claims, own));
}

void freeName(benchmark::State& state)
{
    resolveName(state, QStringLiteral("IMG_0002"));
}
BENCHMARK(freeName)->Unit(benchmark::kMicrosecond);

void tenThousandCandidates(benchmark::State& state)
{
    resolveName(state, QStringLiteral("IMG_0001"));
}
BENCHMARK(tenThousandCandidates)->Unit(benchmark::kMillisecond);

void cachedResolveDirectory(benchmark::State& state)
{
    QTemporaryDir temporary;
    const QString root = QDir::cleanPath(temporary.path());
    const auto fileSystem = std::make_shared<ProductionFileIOService>();
    DestinationDirectoryAccess access(root, fileSystem->directoryIdentity(root, true), fileSystem);
    access.resolveDirectory(QStringLiteral("2024/05"), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(access.resolveDirectory(QStringLiteral("2024/05"), true));
}
BENCHMARK(cachedResolveDirectory)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lv

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
