/*
 * Runs the resource writer against a small built library and checks the bytes written, the errors
 * thrown, what gets logged and that failures leave no file. A write first resolves an asset id and
 * descriptor to a resource, then sends its data to the destination. Most tests take a writer
 * straight from the library backend; two wrap that backend's resolver, one to record look-ups and
 * one to learn when a download has begun. The log is shared state, so tests that inspect it clear
 * it before the write.
 */
#include "pipeline/productionassetresourcewriter.h"

#include "pipeline/exporterror.h"
#include "platform/async/spawn.h"
#include "platform/core/logger.h"
#include "platform/photos/libraryerror.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/resourcemanager.h"
#include "support/asynctest.h"
#include "support/librarybuilder.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Spec = test::LibraryBuilder::AssetSpec;

// A file that cannot be opened reads as empty, so a missing output fails a comparison with the
// JPEG's bytes.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Debug entries do not count. The recent entries are not tied to one test, so callers clear them
// before the step they want to judge.
bool loggedByWriter()
{
    for (const LogEntry& entry : Logger::recentEntries()) {
        if (entry.category == u"ResourceWriter" && entry.level != LogLevel::debug)
            return true;
    }
    return false;
}

class ProductionAssetResourceWriterTest : public ::testing::Test {
protected:
    // Builds the descriptor from what the library holds now, so call it after adding the asset;
    // index must be within the asset's resources.
    ResourceDescriptor descriptorOf(const QString& assetId, int index = 0) const
    {
        const AssetResource resource = builder.open()->resources(assetId).at(index);
        return {resource.type, resource.originalFilename, resource.fileSize, resource.uniformTypeIdentifier};
    }

    // Replaces the fixture's manager on each call. The short default step keeps simulated cloud
    // downloads from slowing the tests.
    ProductionAssetResourceWriter writer(double downloadStepSeconds = 0.001)
    {
        manager = std::make_shared<ResourceManager>(builder.open());
        manager->setSimulatedDownloadStepSeconds(downloadStepSeconds);
        return ProductionAssetResourceWriter(ProductionAssetResourceWriter::Backend::library(builder.open(), manager));
    }

    QString target(const char* name) const { return builder.scratchPath(QString::fromLatin1(name)); }

    test::LibraryBuilder builder;
    std::shared_ptr<ResourceManager> manager;
};

TEST_F(ProductionAssetResourceWriterTest, WritesLocalAndCloudResourcesByteForByte)
{
    const QString local = builder.add({});
    Spec cloud;
    cloud.availability = ResourceAvailability::cloud;
    const QString inCloud = builder.add(cloud);
    auto resourceWriter = writer();

    for (const QString& id : {local, inCloud}) {
        // Asset ids can contain slashes, as in the unknown id used below, so only the first eight
        // characters go into the file name.
        const QString destination = target(qPrintable(QStringLiteral("out-%1").arg(id.left(8))));
        ResourceDescriptor stale = descriptorOf(id);
        // A wrong size must neither stop the resource from being found nor cut the output to one
        // byte.
        stale.fileSize = 1;
        test::run(resourceWriter.writeResource(stale, id, destination));
        EXPECT_EQ(contents(destination), contents(builder.jpegFile({8, 6}))) << id.toStdString();
    }
}

TEST_F(ProductionAssetResourceWriterTest, ResolutionFailuresAreThrownUnlogged)
{
    const QString id = builder.add({});
    ResourceDescriptor otherCase = descriptorOf(id);
    // Only the case of the name differs, so a match that ignored case would find the resource and
    // fail this test.
    otherCase.originalFilename = otherCase.originalFilename.toLower();
    ResourceDescriptor otherType = descriptorOf(id);
    otherType.type = AssetResourceType::fullSizePhoto;
    const struct {
        const char* name;
        QString assetId;
        ResourceDescriptor resource;
        // Code 3 is expected when the asset itself is not found, 4 when the asset exists but none
        // of its resources matches by name and type.
        qint64 code;
    } cases[] = {
        {"unknown asset", QStringLiteral("00000000-0000-0000-0000-000000000000/L0/001"), descriptorOf(id), 3},
        {"name in other case", id, otherCase, 4},
        {"other type", id, otherType, 4},
    };
    auto resourceWriter = writer();
    for (const auto& c : cases) {
        Logger::clearRecentEntries();
        try {
            test::run(resourceWriter.writeResource(c.resource, c.assetId, target("out")));
            ADD_FAILURE() << c.name;
        } catch (const ExportError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
        }
        EXPECT_FALSE(loggedByWriter()) << c.name;
        // The cases share one target, so a file left by any of them would be noticed here.
        EXPECT_FALSE(QFile::exists(target("out"))) << c.name;
    }
}

TEST_F(ProductionAssetResourceWriterTest, AFailedDownloadIsLoggedAndLeavesNoFile)
{
    Spec cloud;
    cloud.availability = ResourceAvailability::cloud;
    const QString id = builder.add(cloud);
    // Set before writer() opens the library it will read from.
    builder.writer().setOffline(true);
    auto resourceWriter = writer();
    // Cleared after the setup, so that an entry found below stems from the write. Unlike a failed
    // look-up, a failed download is expected in the log.
    Logger::clearRecentEntries();

    try {
        test::run(resourceWriter.writeResource(descriptorOf(id), id, target("offline")));
        ADD_FAILURE() << "the write succeeded offline";
    } catch (const LibraryError& error) {
        EXPECT_EQ(error.code(), LibraryErrorCode::networkError);
    }
    EXPECT_TRUE(loggedByWriter());
    EXPECT_FALSE(QFile::exists(target("offline")));
}

// A look-up begun by prepareResource serves the write of that resource only, failures included.
TEST_F(ProductionAssetResourceWriterTest, APreparedLookUpServesTheWriteOfItsResourceOnly)
{
    const QString id = builder.add({});
    const QString other = builder.add({});
    manager = std::make_shared<ResourceManager>(builder.open());
    const auto library = ProductionAssetResourceWriter::Backend::library(builder.open(), manager);
    // Declared before the backend, whose resolver holds a reference to it, so that it outlives the
    // backend.
    QStringList lookedUp;
    auto backend = std::make_shared<ProductionAssetResourceWriter::Backend>(
        [library, &lookedUp](const QString& assetId, const ResourceDescriptor& wanted) {
            lookedUp.append(assetId);
            return library->resolver(assetId, wanted);
        });
    ProductionAssetResourceWriter resourceWriter(backend);

    resourceWriter.prepareResource(descriptorOf(id), id);
    test::run(resourceWriter.writeResource(descriptorOf(id), id, target("prepared")));
    // One entry for two calls: the write took over the look-up that prepareResource began.
    EXPECT_EQ(lookedUp, QStringList({id}));
    EXPECT_EQ(contents(target("prepared")), contents(builder.jpegFile({8, 6})));

    // Preparing other must not serve a write of id, so the write looks up again and the list grows
    // from one entry to three: id, other, id.
    resourceWriter.prepareResource(descriptorOf(other), other);
    test::run(resourceWriter.writeResource(descriptorOf(id), id, target("unprepared")));
    EXPECT_EQ(lookedUp, QStringList({id, other, id}));

    ResourceDescriptor missing = descriptorOf(id);
    missing.originalFilename = QStringLiteral("missing.jpg");
    resourceWriter.prepareResource(missing, id);
    EXPECT_THROW(test::run(resourceWriter.writeResource(missing, id, target("missing"))), ExportError);
    // Three earlier look-ups and one by prepareResource. The write passes on that look-up's
    // failure; trying again would make five.
    EXPECT_EQ(lookedUp.size(), 4);
    EXPECT_FALSE(QFile::exists(target("missing")));
}

// The download takes five steps of a second; a cancelled write must not wait them out.
TEST_F(ProductionAssetResourceWriterTest, CancellingMidDownloadStopsAtOnceAndLeavesNoFile)
{
    Spec cloud;
    cloud.availability = ResourceAvailability::cloud;
    const QString id = builder.add(cloud);
    manager = std::make_shared<ResourceManager>(builder.open());
    manager->setSimulatedDownloadStepSeconds(1.0);
    const auto library = ProductionAssetResourceWriter::Backend::library(builder.open(), manager);
    // Shared with the resolver's callbacks and atomic, since the flag may be set on another thread
    // than the one that polls it.
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto backend = std::make_shared<ProductionAssetResourceWriter::Backend>(
        [library, started](const QString& assetId, const ResourceDescriptor& wanted) {
            auto resolved = library->resolver(assetId, wanted);
            resolved.writeData = [write = resolved.writeData, started](const QString& destination, auto completion) {
                // The flag is raised only after the real write has returned its cancel function,
                // which is handed on unchanged so that cancelling still reaches the download.
                auto cancel = write(destination, std::move(completion));
                *started = true;
                return cancel;
            };
            return resolved;
        });
    ProductionAssetResourceWriter resourceWriter(backend);
    // Resource and destination are locals because the spawned task captures them by reference;
    // they stay alive until the task has been waited for.
    const ResourceDescriptor resource = descriptorOf(id);
    const QString destination = target("cancelled");

    QElapsedTimer timer;
    timer.start();
    auto handle = spawn([&]() -> Task<void> { co_await resourceWriter.writeResource(resource, id, destination); });
    // Without this wait the cancel could arrive before the download began, and the test would not
    // cover the case it is for.
    ASSERT_TRUE(test::detail::spinUntil([&] { return started->load(); }, QDeadlineTimer(test::defaultRunDeadline)));
    handle.cancel();
    EXPECT_THROW(test::run(handle.value()), CancellationError);
    // The whole download would take 5 × 1 s = 5000 ms, so staying under 4000 ms shows that it was
    // not waited out, with room for a slow machine.
    EXPECT_LT(timer.elapsed(), 4000);
    EXPECT_FALSE(QFile::exists(destination));
}

} // namespace
} // namespace lv
