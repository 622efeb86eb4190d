/*
 * Chooses where the bytes of an export variant come from: an existing resource, a render of the
 * edited video, a HEIC to JPEG conversion, or nothing. byteSource branches on the variant and
 * passes the original and edited cases to originalByteSource and editedByteSource, which branch
 * again on the media type. Paired videos are looked up directly. The result only describes the
 * work; no media is read or rendered here.
 */
#include "model/runs/variantbytesource.h"

#include "model/records/originalcompanionnames.h"
#include "platform/core/pathnames.h"

namespace lv {

namespace {

using Resources = QList<ResourceDescriptor>;

// List order decides between several resources of the same type. The result is a copy, so it does
// not depend on the list staying alive.
std::optional<ResourceDescriptor> first(const Resources& resources, AssetResourceType type)
{
    for (const ResourceDescriptor& resource : resources) {
        if (resource.type == type)
            return resource;
    }
    return std::nullopt;
}

// The first resource of the earliest type in `preference` that the list holds, else the list's first.
std::optional<ResourceDescriptor> firstPreferred(const Resources& resources,
                                                 std::initializer_list<AssetResourceType> preference)
{
    // Types form the outer loop, so preference outranks list position: with {photo,
    // alternatePhoto}, a photo listed after an alternate photo still wins.
    for (const AssetResourceType type : preference) {
        if (auto found = first(resources, type))
            return found;
    }
    // Calling first() on an empty QList is not allowed, so this check has to come before the
    // fallback.
    if (resources.isEmpty())
        return std::nullopt;
    return resources.first();
}

// Decides by the file name's extension in any letter case, whereas variantsFor looks at the
// asset's UTI.
bool isHEIC(const ResourceDescriptor& resource)
{
    const QString extension = pathExtension(resource.originalFilename).toLower();
    return extension == u"heic" || extension == u"heif";
}

// The request carries the output name, not the source's: "IMG_1.HEIC" becomes "IMG_1.JPG".
EditedProducer convertToJPEG(const AssetDescriptor& asset, const ResourceDescriptor& source)
{
    return EditedProducer::convertHEIC(
        {asset.id, source, deletingPathExtension(source.originalFilename) + QStringLiteral(".JPG")});
}

EditedProducer editedImage(const Resources& resources, const AssetDescriptor& asset, bool convert)
{
    // A full-size photo takes precedence over the plain photo resource, and is re-encoded only
    // when conversion is on and it is HEIC.
    if (const auto fullSize = first(resources, AssetResourceType::fullSizePhoto)) {
        if (convert && isHEIC(*fullSize))
            return convertToJPEG(asset, *fullSize);
        return EditedProducer::resource(*fullSize);
    }
    // Past this point the plain photo is the only candidate. For an adjusted asset it would lack
    // the edits, so the answer is none rather than a converted original.
    if (!convert || asset.hasAdjustments)
        return EditedProducer::none();
    // Checks each photo instead of using first(), which would stop at a photo that is not HEIC
    // even if a HEIC one follows.
    for (const ResourceDescriptor& resource : resources) {
        if (resource.type == AssetResourceType::photo && isHEIC(resource))
            return convertToJPEG(asset, resource);
    }
    return EditedProducer::none();
}

EditedProducer editedVideo(const Resources& resources, const AssetDescriptor& asset)
{
    if (const auto fullSize = first(resources, AssetResourceType::fullSizeVideo))
        return EditedProducer::resource(*fullSize);
    // A render needs both adjustments to apply and a source video to apply them to; lacking
    // either, there is no edited version.
    const auto video = first(resources, AssetResourceType::video);
    if (!asset.hasAdjustments || !video)
        return EditedProducer::none();
    return EditedProducer::render({asset.id, video->originalFilename, renderFileType(video->originalFilename),
                                   MediaRenderRequest::Kind::video});
}

// Prefers neither type: the full-size photo or video that comes earlier in the list is taken.
EditedProducer editedOther(const Resources& resources)
{
    for (const ResourceDescriptor& resource : resources) {
        if (resource.type == AssetResourceType::fullSizePhoto || resource.type == AssetResourceType::fullSizeVideo)
            return EditedProducer::resource(resource);
    }
    return EditedProducer::none();
}

EditedProducer resourceOrNone(const std::optional<ResourceDescriptor>& resource)
{
    return resource ? EditedProducer::resource(*resource) : EditedProducer::none();
}

} // namespace

std::optional<ResourceDescriptor> originalByteSource(const Resources& resources, AssetMediaType mediaType)
{
    using Type = AssetResourceType;
    switch (mediaType) {
    case AssetMediaType::image:
        return firstPreferred(resources, {Type::photo, Type::alternatePhoto});
    case AssetMediaType::video:
        // A list without a video still yields its first resource, whatever its type.
        return firstPreferred(resources, {Type::video});
    default:
        // Other media types try the photo first, then the video, then the alternate photo.
        return firstPreferred(resources, {Type::photo, Type::video, Type::alternatePhoto});
    }
}

EditedProducer editedByteSource(const Resources& resources, AssetMediaType mediaType, const AssetDescriptor& asset,
                                bool convertHEICToJPEG)
{
    switch (mediaType) {
    case AssetMediaType::image:
        return editedImage(resources, asset, convertHEICToJPEG);
    case AssetMediaType::video:
        return editedVideo(resources, asset);
    default:
        return editedOther(resources);
    }
}

EditedProducer byteSource(ExportVariant variant, const Resources& resources, const AssetDescriptor& asset,
                          bool convertHEICToJPEG)
{
    switch (variant) {
    case ExportVariant::original:
        return resourceOrNone(originalByteSource(resources, asset.mediaType));
    case ExportVariant::edited:
        return editedByteSource(resources, asset.mediaType, asset, convertHEICToJPEG);
    case ExportVariant::originalPairedVideo:
        return resourceOrNone(first(resources, AssetResourceType::pairedVideo));
    case ExportVariant::editedPairedVideo:
        // Without an edited paired video the original one is used, so both paired variants can
        // point to the same resource.
        if (const auto fullSize = first(resources, AssetResourceType::fullSizePairedVideo))
            return EditedProducer::resource(*fullSize);
        return resourceOrNone(first(resources, AssetResourceType::pairedVideo));
    }
    // Reached only by a variant that has no case above.
    return EditedProducer::none();
}

std::optional<QString> producerFilename(const EditedProducer& producer)
{
    // The branch is chosen at compile time for each alternative, because the name sits in a
    // resource for one and in a request for the others.
    const auto name = std::visit(
        [](const auto& value) -> std::optional<QString> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, EditedProducer::Resource>)
                return value.resource.originalFilename;
            else if constexpr (std::is_same_v<T, EditedProducer::Render>)
                return value.request.originalFilename;
            else if constexpr (std::is_same_v<T, EditedProducer::ConvertHEIC>)
                return value.request.originalFilename;
            else
                return std::nullopt;
        },
        producer.value);
    if (!name)
        return std::nullopt;
    return lastPathComponent(*name);
}

QString renderFileType(const QString& originalFilename)
{
    const QString extension = pathExtension(originalFilename).toLower();
    if (extension == u"mp4")
        return QString::fromLatin1(kMediaFileTypeMPEG4);
    if (extension == u"m4v")
        return QString::fromLatin1(kMediaFileTypeM4V);
    // Anything else ends up as QuickTime, including a name without an extension: "clip.MOV" and
    // "clip.avi" both give "mov".
    return QString::fromLatin1(kMediaFileTypeQuickTimeMovie);
}

} // namespace lv
