/*
 * Holds resource writes back so that a test can look at things while they are pending. After
 * close(), a new write parks a continuation in the waiting list; open() resumes what is parked,
 * and each write then goes on to the wrapped writer.
 */
#pragma once

#include "pipeline/assetresourcewriter.h"
#include "platform/async/continuation.h"

#include <QList>

#include <memory>

namespace lv::test {

// The production writer behind a gate: while closed, each write waits until the test opens it.
class GatedWriter : public AssetResourceWriter {
public:
    explicit GatedWriter(std::shared_ptr<AssetResourceWriter> writer)
        : m_writer(std::move(writer))
    {
    }
    Task<void> writeResource(ResourceDescriptor resource, QString assetId, QString destination) override
    {
        if (m_closed) {
            Task<void> opened = withCheckedContinuation<void>(
                [this](Continuation<void> resume) { m_waiting.append(std::move(resume)); }, QStringLiteral("gate"));
            co_await std::move(opened);
        }
        Task<void> writing = m_writer->writeResource(std::move(resource), std::move(assetId), std::move(destination));
        co_await std::move(writing);
    }
    void close() { m_closed = true; }
    void open()
    {
        m_closed = false;
        // The list is emptied before anything resumes, so a write that starts waiting during the
        // loop joins a fresh list, not the one being walked.
        for (const Continuation<void>& resume : std::exchange(m_waiting, {}))
            resume.resume();
    }
    qsizetype waitingWrites() const { return m_waiting.size(); }

private:
    std::shared_ptr<AssetResourceWriter> m_writer;
    bool m_closed = false;
    QList<Continuation<void>> m_waiting;
};

} // namespace lv::test
