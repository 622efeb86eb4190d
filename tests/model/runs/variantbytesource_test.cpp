/*
 * Checks how one producer is chosen for an export variant: a stored resource, a HEIC conversion, a
 * video render or nothing. Small builders make the inputs and the expected producers, and tables
 * compare those with what originalByteSource and byteSource return. The choice rests on the
 * resource types, the media type, the adjustment flag and the conversion flag. The last test
 * passes producers on to producerFilename.
 */
#include "model/runs/variantbytesource.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Type = AssetResourceType;

// The two optional fields stay empty, so resources built here differ by type and name.
ResourceDescriptor resource(Type type, const char* name)
{
    return {type, QString::fromUtf8(name), std::nullopt, std::nullopt};
}

// The id is the one that convert and render put into their requests, so a producer made from this
// descriptor can equal an expected one.
AssetDescriptor asset(AssetMediaType mediaType, bool hasAdjustments)
{
    AssetDescriptor descriptor;
    descriptor.id = QStringLiteral("A1");
    descriptor.mediaType = mediaType;
    descriptor.hasAdjustments = hasAdjustments;
    return descriptor;
}

EditedProducer convert(const ResourceDescriptor& source, const char* output)
{
    return EditedProducer::convertHEIC({QStringLiteral("A1"), source, QString::fromUtf8(output)});
}

EditedProducer render(const char* name, const char* fileType)
{
    return EditedProducer::render({QStringLiteral("A1"), QString::fromUtf8(name), QString::fromLatin1(fileType),
                                   MediaRenderRequest::Kind::video});
}

TEST(VariantByteSourceTest, OriginalPrefersTheTypeOverThePosition)
{
    const auto adjustment = resource(Type::adjustmentData, "Adjustments.plist");
    const auto photo = resource(Type::photo, "IMG_0001.HEIC");
    const auto alternate = resource(Type::alternatePhoto, "IMG_0001.DNG");
    const auto video = resource(Type::video, "IMG_0002.MOV");
    const auto paired = resource(Type::pairedVideo, "IMG_0002.MOV");
    // An image looks for a photo first and a video for a video, wherever they stand in the list.
    // Other media types try photo, then video, then alternate photo: {alternate, video} gives the
    // video. When no preferred type is present, the first resource is still used, so {paired,
    // adjustment} gives the paired video.
    const struct {
        QList<ResourceDescriptor> resources;
        AssetMediaType mediaType;
        std::optional<ResourceDescriptor> expected;
    } cases[] = {
        {{adjustment, photo}, AssetMediaType::image, photo},
        {{adjustment}, AssetMediaType::image, adjustment},
        {{alternate, adjustment}, AssetMediaType::image, alternate},
        {{alternate, photo}, AssetMediaType::image, photo},
        {{paired, adjustment}, AssetMediaType::video, paired},
        {{photo, video}, AssetMediaType::video, video},
        {{alternate, video, photo}, AssetMediaType::audio, photo},
        {{alternate, video}, AssetMediaType::unknown, video},
        {{adjustment, alternate}, AssetMediaType::unknown, alternate},
        {{}, AssetMediaType::image, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(originalByteSource(c.resources, c.mediaType), c.expected) << c.resources.size();
}

TEST(VariantByteSourceTest, EditedSourceByMediaTypeAdjustmentsAndConversion)
{
    const auto fullSizeHEIC = resource(Type::fullSizePhoto, "FullSizeRender.HEIC");
    const auto fullSizeJPEG = resource(Type::fullSizePhoto, "FullSizeRender.jpeg");
    // The extension decides whether a photo counts as HEIC: both heif and heic do, in upper or
    // lower case. A name that is just "HEIC" has no dot and so no extension.
    const auto heif = resource(Type::photo, "IMG_0001.heif");
    const auto dotted = resource(Type::photo, "a.b.heic");
    const auto bare = resource(Type::photo, "HEIC");
    const auto jpeg = resource(Type::photo, "IMG_0003.JPG");
    const auto fullSizeVideo = resource(Type::fullSizeVideo, "FullSizeRender.mov");
    const auto mp4 = resource(Type::video, "IMG_0002.MP4");
    // An adjusted image needs its full-size photo; a HEIC original does not stand in for it. An
    // unadjusted image has an edited file only through conversion of its first HEIC photo, so
    // {jpeg, dotted} gives a.b.JPG. An adjusted video without a full-size one is rendered, with
    // the file type taken from the extension and QuickTime used for avi. Other media types take
    // the first full-size resource in the list, even with the adjustment flag off.
    const struct {
        const char* name;
        QList<ResourceDescriptor> resources;
        AssetMediaType mediaType;
        bool hasAdjustments;
        bool convertFlag;
        EditedProducer expected;
    } cases[] = {
        {"full-size HEIC converts", {heif, fullSizeHEIC}, AssetMediaType::image, true, true,
         convert(fullSizeHEIC, "FullSizeRender.JPG")},
        {"full-size HEIC kept without conversion", {fullSizeHEIC}, AssetMediaType::image, true, false,
         EditedProducer::resource(fullSizeHEIC)},
        {"full-size JPEG never converts", {fullSizeJPEG}, AssetMediaType::image, true, true,
         EditedProducer::resource(fullSizeJPEG)},
        {"unedited HEIF converts", {heif}, AssetMediaType::image, false, true, convert(heif, "IMG_0001.JPG")},
        {"last extension only", {dotted}, AssetMediaType::image, false, true, convert(dotted, "a.b.JPG")},
        {"no extension never converts", {bare}, AssetMediaType::image, false, true, EditedProducer::none()},
        {"first HEIC photo converts", {jpeg, dotted}, AssetMediaType::image, false, true, convert(dotted, "a.b.JPG")},
        {"adjusted without full size", {heif}, AssetMediaType::image, true, true, EditedProducer::none()},
        {"unedited without conversion", {heif}, AssetMediaType::image, false, false, EditedProducer::none()},
        {"full-size video", {mp4, fullSizeVideo}, AssetMediaType::video, true, false,
         EditedProducer::resource(fullSizeVideo)},
        {"render mp4", {mp4}, AssetMediaType::video, true, false, render("IMG_0002.MP4", kMediaFileTypeMPEG4)},
        {"render mov", {resource(Type::video, "IMG_0003.MOV")}, AssetMediaType::video, true, false,
         render("IMG_0003.MOV", kMediaFileTypeQuickTimeMovie)},
        {"render m4v", {resource(Type::video, "clip.m4v")}, AssetMediaType::video, true, false,
         render("clip.m4v", kMediaFileTypeM4V)},
        {"render avi as movie", {resource(Type::video, "clip.avi")}, AssetMediaType::video, true, false,
         render("clip.avi", kMediaFileTypeQuickTimeMovie)},
        {"unadjusted video", {mp4}, AssetMediaType::video, false, true, EditedProducer::none()},
        {"other takes the first full size", {jpeg, fullSizeVideo, fullSizeHEIC}, AssetMediaType::audio, false, true,
         EditedProducer::resource(fullSizeVideo)},
        {"other without full size", {jpeg}, AssetMediaType::unknown, true, true, EditedProducer::none()},
    };
    for (const auto& c : cases) {
        const AssetDescriptor descriptor = asset(c.mediaType, c.hasAdjustments);
        EXPECT_EQ(byteSource(ExportVariant::edited, c.resources, descriptor, c.convertFlag), c.expected) << c.name;
    }
}

TEST(VariantByteSourceTest, PairedVideosAndEmptyLists)
{
    const auto photo = resource(Type::photo, "IMG_0001.HEIC");
    const auto paired = resource(Type::pairedVideo, "IMG_0001.MOV");
    const auto fullSizePaired = resource(Type::fullSizePairedVideo, "FullSizeRender.mov");
    const AssetDescriptor image = asset(AssetMediaType::image, true);

    // The full-size paired video wins although the plain one stands first in the list.
    EXPECT_EQ(byteSource(ExportVariant::editedPairedVideo, {paired, photo, fullSizePaired}, image, false),
              EditedProducer::resource(fullSizePaired));
    // Without a full-size one, the edited pair falls back to the plain paired video, even though
    // the image is adjusted.
    EXPECT_EQ(byteSource(ExportVariant::editedPairedVideo, {photo, paired}, image, false),
              EditedProducer::resource(paired));
    // The original pair has to pass over the full-size video, or the edited clip would be exported
    // as the original.
    EXPECT_EQ(byteSource(ExportVariant::originalPairedVideo, {fullSizePaired, paired}, image, false),
              EditedProducer::resource(paired));
    // The conversion flag is on, yet the HEIC comes back as a plain resource: conversion belongs
    // to the edited variant.
    EXPECT_EQ(byteSource(ExportVariant::original, {paired, photo}, image, true), EditedProducer::resource(photo));
    for (const ExportVariant variant : {ExportVariant::original, ExportVariant::edited,
                                        ExportVariant::originalPairedVideo, ExportVariant::editedPairedVideo})
        EXPECT_EQ(byteSource(variant, {}, image, true), EditedProducer::none());
}

TEST(VariantByteSourceTest, ProducersNameTheirFileByItsLastPathComponent)
{
    const auto nested = resource(Type::fullSizePhoto, "../../Edits/FullSizeRender.HEIC");
    // The name keeps what follows the last slash, and a conversion also swaps the extension, so
    // nested gives FullSizeRender.JPG. A name of two dots has no slash and comes back as it is;
    // none() has no file name.
    const struct {
        EditedProducer producer;
        std::optional<QString> expected;
    } cases[] = {
        {EditedProducer::resource(nested), QStringLiteral("FullSizeRender.HEIC")},
        {byteSource(ExportVariant::edited, {nested}, asset(AssetMediaType::image, true), true),
         QStringLiteral("FullSizeRender.JPG")},
        {render("clips/IMG_0002.MP4", kMediaFileTypeMPEG4), QStringLiteral("IMG_0002.MP4")},
        {EditedProducer::resource(resource(Type::photo, "..")), QStringLiteral("..")},
        {EditedProducer::none(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(producerFilename(c.producer), c.expected) << c.expected.value_or(QString()).toStdString();
}

} // namespace
} // namespace lv
