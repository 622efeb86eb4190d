/*
 * Checks equality of the value that says how an edited file is produced: not at all, from a
 * resource, by rendering or by HEIC conversion. Two values are equal only if both the case and its
 * payload match.
 */
#include "model/runs/editedproducer.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(EditedProducerTest, EqualOnlyForTheSameCaseAndPayload)
{
    const ResourceDescriptor heic{AssetResourceType::photo, QStringLiteral("IMG_1.HEIC"), 10, QStringLiteral("public.heic")};
    const MediaRenderRequest mp4{QStringLiteral("A/L0/001"), QStringLiteral("IMG_1.MP4"), kMediaFileTypeMPEG4,
                                 MediaRenderRequest::Kind::video};
    // This differs from the MP4 request in file type alone, its file name still ending in MP4, so
    // the comparison can't rest on the name.
    MediaRenderRequest mov = mp4;
    mov.fileType = kMediaFileTypeQuickTimeMovie;
    const ConvertHEICRequest jpg{QStringLiteral("A/L0/001"), heic, QStringLiteral("IMG_1.JPG")};
    ConvertHEICRequest renamed = jpg;
    renamed.originalFilename = QStringLiteral("IMG_1 (1).JPG");

    const struct {
        EditedProducer lhs;
        EditedProducer rhs;
        bool equal;
    } cases[] = {
        {EditedProducer::none(), EditedProducer::none(), true},
        {EditedProducer::none(), EditedProducer::resource(heic), false},
        {EditedProducer::none(), EditedProducer::render(mp4), false},
        {EditedProducer::none(), EditedProducer::convertHEIC(jpg), false},
        {EditedProducer::render(mp4), EditedProducer::render(mp4), true},
        {EditedProducer::render(mp4), EditedProducer::render(mov), false},
        {EditedProducer::convertHEIC(jpg), EditedProducer::convertHEIC(renamed), false},
        {EditedProducer::resource(heic), EditedProducer::resource(heic), true},
    };
    // The operator is called directly because the table also holds pairs that must be unequal; the
    // index identifies a failing row.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].lhs == cases[i].rhs, cases[i].equal) << "case " << i;
}

} // namespace
} // namespace lv
