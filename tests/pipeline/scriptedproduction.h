/*
 * Doubles for the collaborators that produce and guard staging files, with their outcomes set by
 * the test. The writer and the renderer each own a Script, which plays one queued outcome per call
 * and notes the destinations; the converter has a single failure that stays set. The remaining two
 * record directory refreshes and count stages, and can report a stale context.
 */
#pragma once

#include "pipeline/assetresourcewriter.h"
#include "pipeline/imageconverter.h"
#include "pipeline/mediarenderer.h"
#include "pipeline/stagingfileproducer.h"
#include "platform/core/error.h"
#include "support/rootidentityaccess.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <functional>

namespace lv::test {

// Answers each call from its script: an error to throw (after writing a partial
// file), or nothing, after which the destination gets `bytes`.
class Script {
public:
    // Takes one entry from the queue per call; an empty queue or an empty entry means success.
    // With failures {ENOSPC, nullopt}, the first call leaves "partial" in the file and throws, and
    // the second writes the full bytes.
    void answer(const QString& destination, const QByteArray& bytes)
    {
        destinations.append(destination);
        if (QFileInfo::exists(destination))
            startedOverAFile.append(destination);
        std::optional<Error> failure;
        if (!failures.empty()) {
            failure = failures.front();
            failures.pop_front();
        }
        // ENOENT is thrown before anything is written, as the one failure that leaves no partial
        // file.
        if (failure && failure->isPosix(ENOENT))
            failure->raise();
        writeFile(destination, failure ? QByteArrayLiteral("partial") : bytes);
        if (failure)
            failure->raise();
    }

    std::deque<std::optional<Error>> failures;
    QStringList destinations;
    // Destinations that already held a file when the call came.
    QStringList startedOverAFile;
};

class ScriptedWriter : public AssetResourceWriter {
public:
    Task<void> writeResource(ResourceDescriptor, QString, QString destination) override
    {
        script.answer(destination, QByteArrayLiteral("library bytes"));
        co_return;
    }
    Script script;
};

class ScriptedRenderer : public MediaRenderer {
public:
    Task<void> render(MediaRenderRequest, QString destination) override
    {
        script.answer(destination, QByteArrayLiteral("rendered"));
        co_return;
    }
    Script script;
};

class ScriptedConverter : public ImageConverter {
public:
    Task<void> convertHEIC(QString source, QString destination, double) override
    {
        sources.append(readFile(source));
        // Runs once the source has been read and before the outcome is decided, so a test can
        // change state in the middle of a conversion, even the failure itself.
        if (onConvert)
            onConvert();
        // A failed conversion leaves no destination file, unlike a failed Script call.
        if (failure)
            failure->raise();
        writeFile(destination, QByteArrayLiteral("jpeg of ") + readFile(source));
        co_return;
    }
    std::optional<Error> failure;
    std::function<void()> onConvert;
    QList<QByteArray> sources;
};

class RefreshCountingAccess : public test::RootIdentityAccess {
public:
    using RootIdentityAccess::RootIdentityAccess;
    // Only notes the path, in call order, in place of the base class's behaviour.
    void revalidateDirectory(const QString& relativePath) override { refreshed.append(relativePath); }
    QStringList refreshed;
};

class CountingSteps : public StagingFileProducer::Steps {
public:
    Task<void> ensureContextIsCurrent() override
    {
        if (stale)
            throw CancellationError();
        co_return;
    }
    std::shared_ptr<void> beginStage() override
    {
        ++stagesBegun;
        // A shared_ptr with a custom deleter runs it even for a null pointer, when the last copy
        // goes. stagesEnded thus counts stages whose token was released. The deleter uses this
        // object, so no token may outlive it.
        return std::shared_ptr<void>(nullptr, [this](void*) { ++stagesEnded; });
    }
    bool stale = false;
    int stagesBegun = 0;
    int stagesEnded = 0;
};

} // namespace lv::test
