#pragma once

#include "model/library/assetdescriptor.h"
#include "model/library/resourcedescriptor.h"
#include "model/records/exportvariant.h"
#include "model/runs/editedproducer.h"
#include "platform/photos/assetmediatype.h"

#include <QList>
#include <QString>

#include <optional>

// Where the bytes of each exported version of an asset come from. Pure choices
// over the asset's resource list, callable from any thread.
namespace lv {

// The asset's primary resource; absent only for an empty list.
std::optional<ResourceDescriptor> originalByteSource(const QList<ResourceDescriptor>& resources,
                                                     AssetMediaType mediaType);

// The edited version: a full-size rendition, a render of the edited video, a HEIC
// photo to re-encode as JPEG, or none.
EditedProducer editedByteSource(const QList<ResourceDescriptor>& resources, AssetMediaType mediaType,
                                const AssetDescriptor& asset, bool convertHEICToJPEG);

EditedProducer byteSource(ExportVariant variant, const QList<ResourceDescriptor>& resources,
                          const AssetDescriptor& asset, bool convertHEICToJPEG);

// The file name a producer carries (the resource's, the render's or the
// conversion's output), by its last path component; absent for none.
std::optional<QString> producerFilename(const EditedProducer& producer);

// The container a rendered video is written in, from its original file name's extension.
QString renderFileType(const QString& originalFilename);

} // namespace lv
