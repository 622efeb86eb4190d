/*
 * Checks that selecting an asset announces a change exactly when the new descriptor differs from
 * the held one, by running before and after pairs through a fresh model each.
 */
#include "ui/library/assetselectionmodel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(AssetSelectionModelTest, NotifiesOnlyWhenTheDescriptorDiffers)
{
    const AssetDescriptor photo{QStringLiteral("A"), Date(10), AssetMediaType::image, 8, 6};
    // Same id as the photo, one field different: comparing ids alone would miss this change.
    AssetDescriptor edited = photo;
    edited.hasAdjustments = true;
    const AssetDescriptor other{QStringLiteral("B"), Date(10), AssetMediaType::image, 8, 6};
    const struct {
        const char* name;
        std::optional<AssetDescriptor> before;
        std::optional<AssetDescriptor> after;
        bool notifies;
    } cases[] = {
        {"none to none", std::nullopt, std::nullopt, false},
        {"none to an asset", std::nullopt, photo, true},
        {"the same asset again", photo, photo, false},
        {"the same asset, edited since", photo, edited, true},
        {"another asset", photo, other, true},
        {"an asset to none", photo, std::nullopt, true},
    };
    for (const auto& c : cases) {
        AssetSelectionModel model;
        // The starting value is selected before the spy is attached, so its own signal isn't
        // counted.
        model.select(c.before);
        QSignalSpy changed(&model, &AssetSelectionModel::assetChanged);
        model.select(c.after);
        EXPECT_EQ(changed.count(), c.notifies ? 1 : 0) << c.name;
        EXPECT_EQ(model.asset(), c.after) << c.name;
    }
}

} // namespace
} // namespace lv
