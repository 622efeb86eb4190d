#include "import/folderindex.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Root = ScannedCollectionDirectory::Root;

ScannedCollectionDirectory folder(const QStringList& components)
{
    return {Root::albums, components, {}};
}

// On a volume that folds case, "Trip" and "TRIP" are one name: neither folder, nor
// anything below them, can be told apart.
TEST(FolderIndexTest, AFolderWhoseOwnKeyClashesIsLeftOutWithEverythingBelowIt)
{
    const FolderIndex index({folder({u"Trip"_qs}), folder({u"TRIP"_qs}), folder({u"Trip"_qs, u"Day 1"_qs}),
                             folder({u"Home"_qs}), folder({u"Home"_qs, u"Garden"_qs})},
                            false);
    const struct {
        QStringList components;
        bool ambiguous;
    } rows[] = {
        {{u"Trip"_qs}, true},
        {{u"trip"_qs}, true},
        {{u"Trip"_qs, u"Day 1"_qs}, true},
        {{u"Home"_qs}, false},
        {{u"Home"_qs, u"Garden"_qs}, false},
        {{}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.components.join(u'/').toStdString());
        EXPECT_EQ(index.isAmbiguous(Root::albums, row.components), row.ambiguous);
        if (!row.components.isEmpty()) {
            EXPECT_EQ(index.directory(index.key(Root::albums, row.components)).has_value(), !row.ambiguous);
        }
    }
    EXPECT_TRUE(index.children(index.key(Root::albums, {u"Trip"_qs})).isEmpty());
    EXPECT_EQ(index.children(index.key(Root::albums, {u"Home"_qs})).size(), 1);
    // A case-sensitive volume keeps the two apart.
    const FolderIndex sensitive({folder({u"Trip"_qs}), folder({u"TRIP"_qs})}, true);
    EXPECT_FALSE(sensitive.isAmbiguous(Root::albums, {u"Trip"_qs}));
    EXPECT_TRUE(sensitive.directory(sensitive.key(Root::albums, {u"TRIP"_qs})));
}

} // namespace
} // namespace lv
