#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibrary.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kAssets = 100000;
constexpr int kFirstYear = 2015;
constexpr int kYears = 10;

lv::Date localDate(int year, int month)
{
    return lv::Date::fromQDateTime(QDateTime(QDate(year, month, 1), QTime(0, 0), Qt::LocalTime));
}

// A catalog of 100,000 assets spread evenly over ten years, made once.
struct Catalog {
    QTemporaryDir root;
    QString folder = root.filePath("Photo Library");

    Catalog()
    {
        lv::LibraryWriter writer = lv::LibraryWriter::create(folder);
        const double start = localDate(kFirstYear, 1).secondsSinceReferenceDate();
        const double span = localDate(kFirstYear + kYears, 1).secondsSinceReferenceDate() - start;
        QList<lv::NewAsset> batch;
        for (int i = 0; i < kAssets; ++i) {
            lv::NewAsset asset;
            asset.creationDate = lv::Date(start + span * i / kAssets);
            asset.isFavorite = i % 20 == 0;
            asset.pixelWidth = 4032;
            asset.pixelHeight = 3024;
            asset.uniformTypeIdentifier = QStringLiteral("public.heic");
            batch.append(asset);
            if (batch.size() == 10000) {
                writer.addAssets(batch);
                batch.clear();
            }
        }
    }
};

Catalog& catalog()
{
    static Catalog instance;
    return instance;
}

void openLibrary(benchmark::State& state)
{
    const QString folder = catalog().folder;
    for (auto _ : state)
        benchmark::DoNotOptimize(lv::PhotoLibrary::open(folder));
}

void countAndFetchMonth(benchmark::State& state)
{
    const auto library = lv::PhotoLibrary::open(catalog().folder);
    lv::FetchOptions options;
    options.creationDateStart = localDate(2020, 6);
    options.creationDateEnd = localDate(2020, 7);
    options.sort = lv::FetchOptions::Sort::creationDateAscending;
    qsizetype count = 0;
    for (auto _ : state) {
        const lv::FetchResult<lv::Asset> month = library->fetchAssets(options);
        count = month.count();
        benchmark::DoNotOptimize(month.objects(0, count));
    }
    state.counters["assets"] = double(count);
}

// The year list the way the timeline builds it: the oldest and newest asset,
// then one counting fetch per calendar year between them.
void allYearsWithCounts(benchmark::State& state)
{
    const auto library = lv::PhotoLibrary::open(catalog().folder);
    for (auto _ : state) {
        lv::FetchOptions sorted;
        sorted.sort = lv::FetchOptions::Sort::creationDateAscending;
        const lv::FetchResult<lv::Asset> all = library->fetchAssets(sorted);
        const int first = all.firstObject()->creationDate->year();
        const int last = all.lastObject()->creationDate->year();
        qint64 total = 0;
        for (int year = last; year >= first; --year) {
            lv::FetchOptions range;
            range.creationDateStart = localDate(year, 1);
            range.creationDateEnd = localDate(year + 1, 1);
            range.sort = lv::FetchOptions::Sort::creationDateAscending;
            total += library->fetchAssets(range).count();
        }
        benchmark::DoNotOptimize(total);
    }
}

void insertThousandInOneTransaction(benchmark::State& state)
{
    QTemporaryDir root;
    lv::LibraryWriter writer = lv::LibraryWriter::create(root.filePath("Photo Library"));
    const QString source = root.filePath("photo.jpg");
    QFile file(source);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(64 * 1024, 'x'));
    file.close();
    for (auto _ : state) {
        QList<lv::NewAsset> assets;
        for (int i = 0; i < 1000; ++i) {
            lv::NewAsset asset;
            asset.creationDate = lv::Date(1000.0 * i);
            asset.resources.append({lv::AssetResourceType::photo, source, QStringLiteral("IMG.JPG"),
                                    QStringLiteral("public.jpeg")});
            assets.append(asset);
        }
        benchmark::DoNotOptimize(writer.addAssets(assets));
    }
}

} // namespace

BENCHMARK(openLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(countAndFetchMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(allYearsWithCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(insertThousandInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
