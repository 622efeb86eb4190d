/*
 * Exports a fixture library to disk, then has the importer match the files it finds there,
 * expecting the asset and variant the export recorded. Tests add assets or use the fixture's own,
 * set the export options and export before checking, since the options shape what is written. The
 * number given to the final check is the count of files, so an export that writes too few cannot
 * pass unnoticed.
 */
#include "roundtripfixture.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Type = AssetResourceType;

TEST_F(ImportRoundTripTest, EditsExportedWithoutOriginalsMatchAsEdits)
{
    // Each edit has bytes and a size of its own.
    addJune(1, {resource(Type::photo, picture(u"a.jpg"_qs, {40, 30}), u"Retouched.JPG"_qs),
                resource(Type::fullSizePhoto, picture(u"b.jpg"_qs, {48, 36}), u"FullSizeRender.jpg"_qs)});
    addJune(2, {resource(Type::photo, picture(u"c.heic"_qs, {40, 30}), u"HeicEdit.HEIC"_qs),
                resource(Type::fullSizePhoto, picture(u"d.heic"_qs, {48, 36}), u"FullSizeRender.HEIC"_qs)});
    // With no edited resource, this asset still counts towards the three files expected below.
    addJune(3, {resource(Type::photo, picture(u"e.heic"_qs, {40, 30}), u"Plain.HEIC"_qs)});
    manager().setVersionSelection(ExportVersionSelection::edited);
    exportMonth(2024, 6);
    expectEveryFileMatchedAsRecorded(3);
}

TEST_F(ImportRoundTripTest, EditsWithOriginalsAndALivePhotoMatchAsRecorded)
{
    manager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    manager().setLivePhotosPairedExport(true);
    exportMonth(2024, 3);
    exportMonth(2024, 4);
    // Seven files over both months, with originals, edits and the live photo's movie counted
    // apart.
    expectEveryFileMatchedAsRecorded(7);
}

TEST_F(ImportRoundTripTest, HeicConvertedToJpegMatchesAsTheEdit)
{
    addJune(1, {resource(Type::photo, picture(u"a.heic"_qs, {40, 30}), u"Still.HEIC"_qs)});
    addJune(2, {resource(Type::photo, picture(u"b.heic"_qs, {40, 30}), u"Other.HEIC"_qs)});
    addJune(3, {resource(Type::photo, picture(u"c.heic"_qs, {40, 30}), u"Retouched.HEIC"_qs),
                resource(Type::fullSizePhoto, picture(u"d.heic"_qs, {48, 36}), u"FullSizeRender.HEIC"_qs)});
    manager().setConvertHEICToJPEG(true);
    manager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    exportMonth(2024, 6);
    // Two unedited stills give one file each and the retouched one gives its edit and its
    // original: 1 + 1 + 2 = 4.
    expectEveryFileMatchedAsRecorded(4);
}

class CollectionRoundTripTest : public ImportRoundTripTest,
                                public testing::WithParamInterface<ExportVideoLayout> {
protected:
    void exportCollections()
    {
        // Two albums of one title at the top level, beside Trip in Travel.
        LibraryWriter& writer = library.builder.writer();
        // Both albums have one title but different members, so the title alone cannot tell which
        // folder belongs to which.
        writer.addToAlbum(writer.createAlbum(u"Rome"_qs), {live});
        writer.addToAlbum(writer.createAlbum(u"Rome"_qs), {april});
        manager().setVideoLayout(GetParam());
        manager().setLivePhotosPairedExport(true);
        exportAllCollections();
    }
};

TEST_P(CollectionRoundTripTest, EveryCollectionFolderIsAdoptedForItsOwnCollection)
{
    exportCollections();
    // Favorites, Trip, both Rome albums and Family.
    expectEveryCollectionFolderAdopted(5);
}

INSTANTIATE_TEST_SUITE_P(, CollectionRoundTripTest,
                         testing::Values(ExportVideoLayout::flat, ExportVideoLayout::subfolder));

} // namespace
} // namespace lv::test
