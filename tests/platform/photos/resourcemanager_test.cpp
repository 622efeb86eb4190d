/*
 * Tests that ResourceManager hands out the bytes of a photo's file, whether local or downloaded,
 * and fails with the right error otherwise. The fixture adds assets through a LibraryBuilder, and
 * its write method turns the asynchronous writeData into a blocking call that returns an Outcome.
 * Downloads are simulated by the manager, with a step time and a failure switch that the tests
 * set. For failures the tests check the domain, the code and that no file is left at the target.
 */
#include "platform/photos/libraryerror.h"
#include "platform/photos/resourcemanager.h"
#include "support/librarybuilder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sqlite3.h>

#include <future>

#include <sys/stat.h>

namespace lv {
namespace {

using Spec = test::LibraryBuilder::AssetSpec;

// A file that cannot be opened reads as empty, so comparing with bytes that are not empty also
// shows that the file exists.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects what the callbacks of one request report. A null error means success.
struct Outcome {
    std::shared_ptr<const Error> error;
    QList<double> progress;
    QByteArray data;
};

class ResourceManagerTest : public ::testing::Test {
protected:
    ResourceManagerTest()
        : m_library(m_builder.open())
        , m_manager(m_library)
    {
        // Keeps the simulated downloads short; the cancellation test sets a longer step.
        m_manager.setSimulatedDownloadStepSeconds(0.001);
    }

    // The asset must have a resource, because first() may not be called on an empty list.
    AssetResource photoOf(const QString& assetId) const { return m_library->resources(assetId).first(); }

    // Starts the request, calls whileRunning with its id, then blocks until the completion handler
    // has run. The handler has to be called inside writeData or from another thread, because this
    // thread runs no event loop while it waits.
    Outcome write(const AssetResource& resource, const QString& target, bool network,
                  const std::function<void(ResourceManager::RequestId)>& whileRunning = {})
    {
        // The callbacks share ownership of the outcome, so it outlives this call if the manager
        // keeps them longer. The promise is captured by reference and is waited for below.
        auto outcome = std::make_shared<Outcome>();
        std::promise<void> done;
        ResourceRequestOptions options{network, [outcome](double p) { outcome->progress.append(p); }};
        const auto id = m_manager.writeData(resource, target, options, [&, outcome](std::shared_ptr<const Error> error) {
            outcome->error = std::move(error);
            done.set_value();
        });
        if (whileRunning)
            whileRunning(id);
        done.get_future().wait();
        return *outcome;
    }

    // Writes the path straight into the catalog, past the LibraryWriter, so that a test can plant
    // a path pointing outside the library. The ids are bound as text and matched against the
    // asset's local id.
    void setPath(const QString& assetId, const QString& path)
    {
        sqlite3* db = nullptr;
        sqlite3_open((m_builder.folder() + "/catalog.sqlite").toUtf8().constData(), &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db,
                           "UPDATE resources SET path = ? WHERE asset_id = (SELECT id FROM assets WHERE local_id = ?)",
                           -1, &statement, nullptr);
        const QByteArray p = path.toUtf8(), id = assetId.toUtf8();
        sqlite3_bind_text(statement, 1, p.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(statement);
        // The statement goes first, since sqlite3_close does not close a connection that still has
        // one.
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    // The order matters: the library is opened from the builder and the manager is made from the
    // library. They are destroyed the other way round.
    test::LibraryBuilder m_builder;
    std::shared_ptr<PhotoLibrary> m_library;
    ResourceManager m_manager;
};

TEST_F(ResourceManagerTest, copiesLocalAndDownloadedResources)
{
    const QString local = m_builder.add({});
    const QString cloud = m_builder.add({.availability = ResourceAvailability::cloud});
    const QByteArray expected = contents(m_builder.jpegFile(QSize(8, 6)));
    for (const QString& id : {local, cloud}) {
        // The hash of the id gives the two assets different targets, as an existing target is an
        // error.
        const QString target = m_builder.scratchPath("copy-" + QString::number(qHash(id)));
        const Outcome outcome = write(photoOf(id), target, true);
        // The message is evaluated only when the assertion fails, so the error is not null there.
        ASSERT_FALSE(outcome.error) << qPrintable(outcome.error->description());
        EXPECT_EQ(contents(target), expected);
        // Progress is reported for the download alone; it may not fall and must end at exactly
        // 1.0.
        if (id == cloud) {
            ASSERT_FALSE(outcome.progress.isEmpty());
            EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
            EXPECT_EQ(outcome.progress.last(), 1.0);
        } else {
            EXPECT_TRUE(outcome.progress.isEmpty());
        }
    }

    // The same bytes must come through requestData, which passes them on in chunks. The data is
    // compared after the completion handler has set the promise.
    auto data = std::make_shared<QByteArray>();
    std::promise<std::shared_ptr<const Error>> done;
    m_manager.requestData(photoOf(cloud), {true, {}}, [data](const QByteArray& chunk) { data->append(chunk); },
                          [&](std::shared_ptr<const Error> error) { done.set_value(error); });
    EXPECT_FALSE(done.get_future().get());
    EXPECT_EQ(*data, expected);
}

TEST_F(ResourceManagerTest, failuresCarryTheirCodesAndLeaveNoFile)
{
    const QString local = m_builder.add({});
    const QString cloud = m_builder.add({.availability = ResourceAvailability::cloud});
    const QString unavailable = m_builder.add({.availability = ResourceAvailability::unavailable});
    const QString missing = m_builder.add({});
    // The catalog still lists the resource, but its file is gone.
    QFile::remove(m_library->resourceFilePath(photoOf(missing)));
    const QString escaping = m_builder.add({});
    setPath(escaping, "../../outside.jpg");
    // The link replaces the resource's own file, so the path in the catalog looks ordinary and
    // just the file behind it lies elsewhere.
    const QString linked = m_builder.add({});
    const QString outside = m_builder.fileWithBytes("outside.jpg", "secret");
    QFile::remove(m_library->resourceFilePath(photoOf(linked)));
    QFile::link(outside, m_library->resourceFilePath(photoOf(linked)));
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open here would
    // hang the test instead of failing.
    const QString fifo = m_builder.add({});
    QFile::remove(m_library->resourceFilePath(photoOf(fifo)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_library->resourceFilePath(photoOf(fifo))).constData(), 0600), 0);
    const QString existing = m_builder.fileWithBytes("existing", "keep me");

    // The cases run in this order and share one manager and library, so what a before function
    // sets stays set. The offline case first takes back the download failure, so that its network
    // error comes from the library being offline. An empty target means a new scratch path.
    const struct {
        const char* name;
        QString asset;
        bool network;
        std::function<void()> before;
        QString domain;
        qint64 code;
        QString target;
    } cases[] = {
        {"cloud without network", cloud, false, {}, kPhotoLibraryErrorDomain, LibraryErrorCode::networkAccessRequired},
        {"failing download", cloud, true, [this] { m_manager.setSimulatedDownloadFails(true); }, kPhotoLibraryErrorDomain,
         LibraryErrorCode::networkError},
        {"offline library", cloud, true,
         [this] {
             m_manager.setSimulatedDownloadFails(false);
             m_builder.writer().setOffline(true);
         },
         kPhotoLibraryErrorDomain, LibraryErrorCode::networkError},
        {"unavailable", unavailable, true, {}, kPhotoLibraryErrorDomain, LibraryErrorCode::invalidResource},
        {"missing file", missing, true, {}, kPhotoLibraryErrorDomain, LibraryErrorCode::invalidResource},
        {"path leaving resources", escaping, true, {}, kPhotoLibraryErrorDomain, LibraryErrorCode::invalidResource},
        {"link leaving resources", linked, true, {}, kPhotoLibraryErrorDomain, LibraryErrorCode::invalidResource},
        {"a FIFO instead of a file", fifo, true, {}, kPhotoLibraryErrorDomain, LibraryErrorCode::invalidResource},
        {"existing target", local, true, {}, kPosixErrorDomain, EEXIST, existing},
    };
    for (const auto& c : cases) {
        if (c.before)
            c.before();
        const QString target = c.target.isEmpty() ? m_builder.scratchPath(QString("target-%1").arg(c.name)) : c.target;
        const Outcome outcome = write(photoOf(c.asset), target, c.network);
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->domain(), c.domain) << c.name;
        EXPECT_EQ(outcome.error->code(), c.code) << c.name;
        // The existing target is left out here, as that file has to survive; its contents are
        // checked after the loop.
        if (c.target.isEmpty()) {
            EXPECT_FALSE(QFile::exists(target)) << c.name;
        }
    }
    EXPECT_EQ(contents(existing), "keep me");
    // The library itself also refuses to give out the planted path, not just the manager.
    EXPECT_THROW(m_library->resourceFilePath(photoOf(escaping)), LibraryError);
}

TEST_F(ResourceManagerTest, cancelledDownloadEndsWithCancellation)
{
    const QString cloud = m_builder.add({.availability = ResourceAvailability::cloud});
    // A step of 0.2 seconds leaves time for the cancellation to arrive while the download is
    // running.
    m_manager.setSimulatedDownloadStepSeconds(0.2);
    const QString target = m_builder.scratchPath("cancelled");
    const Outcome outcome = write(photoOf(cloud), target, true, [this](auto id) { m_manager.cancelDataRequest(id); });
    ASSERT_TRUE(outcome.error);
    // Cancellation is told by the type of the error, not by a code.
    EXPECT_TRUE(dynamic_cast<const CancellationError*>(outcome.error.get()));
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
} // namespace lv
