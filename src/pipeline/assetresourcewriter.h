#pragma once

#include "model/library/resourcedescriptor.h"
#include "platform/async/task.h"

#include <QString>

namespace lv {

// Copies one stored resource of a library asset byte for byte into a new file.
class AssetResourceWriter {
public:
    virtual ~AssetResourceWriter() = default;

    // On return `destination` holds the resource's bytes. The destination belongs
    // to the caller: it is neither created beforehand nor cleaned up here.
    virtual Task<void> writeResource(ResourceDescriptor resource, QString assetId, QString destination) = 0;
    // The resource is written next: a writer may start looking it up now, while the
    // version's name and record are prepared.
    virtual void prepareResource(const ResourceDescriptor& resource, const QString& assetId)
    {
        Q_UNUSED(resource);
        Q_UNUSED(assetId);
    }
};

} // namespace lv
