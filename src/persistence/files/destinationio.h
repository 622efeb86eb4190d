#pragma once

#include "persistence/files/destinationioexecuting.h"
#include "platform/async/serialqueue.h"

namespace lv {

// The production executor: one serial queue, first in, first out. Different
// instances run in parallel. A closure must not wait for a run on its own instance.
class DestinationIO : public DestinationIOExecuting {
public:
    // File work on the export destination.
    static constexpr auto kDestinationQueueLabel = "com.lumvale.app.destination-io";
    // Photo-library reads of the export pipeline.
    static constexpr auto kPhotoLibraryReaderQueueLabel = "com.lumvale.app.photokit-reader";

    explicit DestinationIO(const QString& label, QualityOfService qualityOfService = QualityOfService::utility);

    QString label() const { return m_queue.label(); }

protected:
    Task<void> runBlocking(std::function<void()> work) override;

private:
    SerialQueue m_queue;
};

} // namespace lv
