/*
 * Picks the primary resource from an asset's list and copies its name and size into the details,
 * which then take over the whole list.
 */
#include "model/library/assetdetails.h"

#include <algorithm>

namespace lv {

namespace {

const ResourceDescriptor* firstOfType(const QList<ResourceDescriptor>& resources, AssetResourceType type)
{
    const auto it = std::find_if(resources.cbegin(), resources.cend(),
        [type](const ResourceDescriptor& resource) { return resource.type == type; });
    // The pointer refers to an element of the caller's list and is valid only while that list is
    // unchanged.
    return it == resources.cend() ? nullptr : &*it;
}

const ResourceDescriptor* primaryResource(const QList<ResourceDescriptor>& resources)
{
    if (const ResourceDescriptor* photo = firstOfType(resources, AssetResourceType::photo))
        return photo;
    if (const ResourceDescriptor* video = firstOfType(resources, AssetResourceType::video))
        return video;
    return resources.isEmpty() ? nullptr : &resources.first();
}

} // namespace

AssetDetails AssetDetails::fromResources(QList<ResourceDescriptor> resources)
{
    AssetDetails details;
    // An empty list has no primary resource, which leaves name and size unset.
    if (const ResourceDescriptor* primary = primaryResource(resources)) {
        details.originalFilename = primary->originalFilename;
        details.fileSize = primary->fileSize;
    }
    // Moved last, because primary points into this list.
    details.resources = std::move(resources);
    return details;
}

} // namespace lv
