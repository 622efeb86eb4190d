// The export issues list over 10,000 failed versions: gathering, presenting and
// painting one window of rows, and loading the rows' dates and names from a
// library of 10,000 assets in the metadata task's slices.

#include "benchsupport.h"
#include "photolibrary/photolibraryconnection.h"
#include "photolibrary/photolibrarymanager.h"
#include "platform/core/inmemoryuserdefaults.h"
#include "platform/photos/librarywriter.h"
#include "platform/photos/photolibraryauthorization.h"
#include "ui/export/exportissuedelegate.h"
#include "ui/export/exportissuemetadataload.h"
#include "ui/export/exportissuesmodel.h"

#include <QApplication>
#include <QListView>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Sets both the number of failed versions and the number of assets in the metadata library.
// FailedHistory fills it in two halves, so an odd value would leave it one issue short.
constexpr int kFailures = 10'000;
// A fixed moment instead of the clock: record dates, retry times and the delegate's idea of now
// all derive from it, so each run presents the same ages.
const lv::Date kNow(750'000'000);

// A larger n means an older failure: n = 0 failed at kNow, n = 90 failed 5,400 seconds, or an hour
// and a half, earlier.
lv::ExportVariantRecord failedVariant(int n)
{
    return {QStringLiteral("IMG_%1.HEIC").arg(n), lv::ExportStatus::failed, kNow.addingSeconds(-60.0 * n),
            QStringLiteral("No space left on device"), {}, {}};
}

// Half in the timeline with retry entries, half in fifty albums without.
struct FailedHistory {
    lv::TimelineHistory::Records timeline;
    lv::CollectionExportRecordStore::RecordBodies collections;
    lv::CollectionExportRecordStore::Placements placements;
    lv::AutoSyncRetryState retries;

    FailedHistory()
    {
        // The months cycle through 2024: n = 0 gives month 1 and "2024/01/", n = 11 gives month
        // 12, n = 12 starts again at month 1.
        for (int n = 0; n < kFailures / 2; ++n) {
            const QString id = QStringLiteral("T%1").arg(n);
            lv::ExportRecord record{id, 2024, 1 + n % 12, QStringLiteral("2024/%1/").arg(1 + n % 12, 2, 10, QChar(u'0')),
                                    {}};
            // Has to precede the retry entry below, which looks this variant up again and
            // dereferences its exportDate.
            record.variants.insert(lv::ExportVariant::original, failedVariant(n));
            timeline.insert(id, record);
            // The key repeats the timeline record's id and variant, which ties the entry to that
            // failure. The third value cycles from 1 to 4 with n.
            retries.set({QStringLiteral("timeline"), id, QStringLiteral("original")},
                        lv::RetryEntry{lv::AutoSyncFailureCategory::destinationNoSpace, QStringLiteral("POSIX:28"), 1 + n % 4,
                                       *record.variants[lv::ExportVariant::original].exportDate,
                                       *record.variants[lv::ExportVariant::original].exportDate, kNow.addingSeconds(600)});
        }
        for (int n = 0; n < kFailures / 2; ++n) {
            // n % 50 spreads the 5,000 records evenly, 100 to an album. The same placement is
            // therefore inserted 100 times under one key, with equal values.
            const QString placement = QStringLiteral("album:A%1").arg(n % 50);
            placements.insert(placement, {lv::ExportPlacement::Kind::album, placement, QStringLiteral("Album %1").arg(n % 50),
                                          std::nullopt, QStringLiteral("Albums/Album %1/").arg(n % 50), kNow});
            collections[placement][QStringLiteral("C%1").arg(n)].variants.insert(QStringLiteral("original"),
                                                                                 failedVariant(n));
        }
    }
};

// Gathered, grouped, put in the model and one 1280 x 800 window of rows painted.
void gatherPresentAndPaint(benchmark::State& state)
{
    // Static, because the benchmark library may call this function several times while it looks
    // for an iteration count; the history is then built once and outside the timed loop.
    static const FailedHistory history;
    lv::ExportIssuesModel model;
    QListView list;
    // The view takes ownership of neither model nor delegate. Both are locals that last until the
    // function returns, and the lambda pins the delegate's clock to kNow.
    lv::ExportIssueDelegate delegate(model, [] { return kNow; });
    list.setModel(&model);
    list.setItemDelegate(&delegate);
    list.setResizeMode(QListView::Adjust);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.resize(1280, 800);
    list.show();
    qint64 rows = 0;
    for (auto _ : state) {
        // Made anew in each iteration because its contents are moved into the presentation below.
        lv::ExportIssue::Collected collected;
        collected.issues = lv::ExportIssue::buildIssues(QStringLiteral("D"), history.timeline, history.collections,
                                                        history.placements, history.retries, QStringLiteral("D"), {});
        model.setPresentation(lv::ExportIssuesPresentation::build(QStringLiteral("D"), 1, std::move(collected),
                                                                  std::nullopt, true, true));
        // Rendering into a pixmap makes the painting happen here, inside the timed loop, instead
        // of in a later paint event.
        const QPixmap frame = list.grab();
        benchmark::DoNotOptimize(frame);
        rows = model.rowCount();
    }
    state.counters["rows"] = double(rows);
    // The delegate lives as long as this call, so its total divided by the iterations is the
    // average for one painted frame.
    state.counters["statusTextsPerFrame"] = double(delegate.statusTextsMade()) / double(state.iterations());
}

// A library of 10,000 assets with the consent granted.
struct Catalog {
    QTemporaryDir root;
    // Initialised from root, so root has to stay declared above it.
    QString folder = root.filePath(QStringLiteral("Library"));
    QStringList ids;
    lv::InMemoryUserDefaults defaults;
    std::shared_ptr<lv::PhotoLibraryConnection> connection;

    Catalog()
    {
        lv::LibraryWriter writer = lv::LibraryWriter::create(folder);
        QList<lv::NewAsset> batch;
        for (int n = 0; n < kFailures; ++n) {
            lv::NewAsset asset;
            // Assets lie ten minutes apart: n = 144 falls exactly one day after n = 0, and all
            // 10,000 span about 69 days.
            asset.creationDate = lv::Date(n * 600.0);
            batch.append(asset);
        }
        ids = writer.addAssets(batch);
        ids.sort();
        // Records the consent before the authorization object is made over these defaults.
        defaults.setValue(lv::PhotoLibraryAuthorization::kDefaultsKey, true);
        connection = std::make_shared<lv::PhotoLibraryConnection>(
            folder, std::make_shared<lv::PhotoLibraryAuthorization>(folder, defaults, nullptr));
    }
};

// Every asset's date and every second one's name, as the task loads them.
void metadataLoad(benchmark::State& state)
{
    static const Catalog catalog;
    lv::PhotoLibraryManager manager(catalog.connection, nullptr);
    lv::ExportIssueMetadataRequest request{QStringLiteral("D"), 0, catalog.ids, {}};
    // Picks the even positions of the sorted ids, 5,000 of 10,000, so the load mixes assets that
    // need a name with assets that need just a date.
    for (qsizetype n = 0; n < catalog.ids.size(); n += 2)
        request.filenameAssetIds.insert(catalog.ids[n]);
    lv::bench::StallMeter meter(1);
    qint64 loaded = 0;
    for (auto _ : state) {
        std::optional<lv::ExportIssue::Metadata> values;
        meter.start();
        const auto load = lv::spawn([&]() -> lv::Task<void> {
            lv::Task<std::optional<lv::ExportIssue::Metadata>> running = lv::ExportIssueMetadataLoad::run(&manager, request);
            values = co_await std::move(running);
        });
        // The load is a coroutine, so the loop has to run until it finishes; values is read only
        // after that.
        meter.runUntil([&] { return load.isFinished(); });
        meter.stop();
        // -1 marks a load that ended without a result, which 0 would confuse with an empty one.
        loaded = values ? qint64(values->size()) : -1;
    }
    state.counters["assets"] = double(loaded);
    state.counters["longestSliceMs"] = meter.longestGapMs();
}

} // namespace

BENCHMARK(gatherPresentAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(metadataLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // Has to happen before QApplication is constructed, since that is when Qt picks its platform
    // plugin. A value already set in the environment wins, for instance to watch the list on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A QApplication is needed because the list is a widget. It takes Qt's own arguments out of
    // argv before the benchmark library parses the rest.
    QApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.lumvale.app.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
