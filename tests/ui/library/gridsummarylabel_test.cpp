/*
 * Checks how a month's export counts, or a collection's assets and placement, become a
 * Presentation of text, symbol and tone, and how a label shows it. The first two tests need no
 * library: one compares presentations as plain values, the other feeds a run of them to a single
 * label. The collection test uses GridFixture for its started services and looks at the answers
 * given while there is no placement.
 */
#include "ui/library/gridsummarylabel.h"

#include "gridfixture.h"
#include "records/collectionexportrecordstore.h"
#include "ui/library/collectionassettile.h"
#include "ui/library/collectiongridsummary.h"
#include "ui/design/lvpalette.h"
#include "ui/design/symbolview.h"
#include "ui/library/timelinegridsummary.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Presentation = GridSummaryLabel::Presentation;
using Tone = Presentation::Tone;

TEST(GridSummaryLabelTest, EachStatusHasItsTextSymbolAndTone)
{
    // The row for 0 of 0 carries notExported and expects the same circle and secondary tone as 0
    // of 5, so a month without photos must not look complete.
    const struct {
        MonthStatusSummary summary;
        Presentation presentation;
    } cases[] = {
        {{2024, 3, 0, 5, MonthExportStatus::notExported}, {QStringLiteral("0/5 exported"), QStringLiteral("circle"), Tone::secondary}},
        {{2024, 3, 0, 0, MonthExportStatus::notExported}, {QStringLiteral("0/0 exported"), QStringLiteral("circle"), Tone::secondary}},
        {{2024, 3, 2, 5, MonthExportStatus::partial},
         {QStringLiteral("2/5 exported"), QStringLiteral("circle.lefthalf.filled"), Tone::orange}},
        {{2024, 3, 5, 5, MonthExportStatus::complete},
         {QStringLiteral("5/5 exported"), QStringLiteral("checkmark.circle.fill"), Tone::green}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Presentation::of(c.summary), c.presentation) << c.presentation.text.toStdString();
    // Loading gives only a count and no symbol, the case in which the label has to hide its
    // SymbolView.
    EXPECT_EQ(Presentation::loading(200), (Presentation{QStringLiteral("200 photos"), {}, Tone::secondary}));
}

TEST(GridSummaryLabelTest, EachChangeShowsItsWholeTextSymbolAndColour)
{
    // One label goes through all the steps, so each presentation must fully replace what the step
    // before it left behind.
    GridSummaryLabel label;
    label.show();
    auto* text = label.findChild<QLabel*>();
    auto* symbol = label.findChild<SymbolView*>();
    ASSERT_TRUE(text && symbol);
    // From 9 to 10 of 1400 the text gains a digit, which would be cut off if the label kept its
    // former width. The loading steps drop the symbol and the last step brings it back.
    const Presentation steps[] = {
        Presentation::of({2024, 3, 9, 1400, MonthExportStatus::partial}),
        Presentation::of({2024, 3, 10, 1400, MonthExportStatus::partial}),
        Presentation::of({2024, 3, 1400, 1400, MonthExportStatus::complete}),
        Presentation::loading(3),
        Presentation::loadingHistory(),
        Presentation::of({2024, 3, 0, 1400, MonthExportStatus::notExported}),
    };
    for (const Presentation& step : steps) {
        label.present(step);
        EXPECT_EQ(label.text(), step.text);
        EXPECT_GE(text->width(), text->sizeHint().width()) << step.text.toStdString();
        // isVisibleTo asks whether the symbol would show if the label did, so the check does not
        // depend on the label's own window.
        EXPECT_EQ(symbol->isVisibleTo(&label), !step.symbol.isEmpty()) << step.text.toStdString();
        EXPECT_EQ(symbol->symbol(), step.symbol);
        EXPECT_EQ(text->palette().color(QPalette::WindowText),
                  step.tone == Tone::green ? LvPalette::green()
                      : step.tone == Tone::orange ? LvPalette::orange() : LvPalette::secondary(label.palette()))
            << step.text.toStdString();
    }
}

class CollectionGridSummaryTest : public test::GridFixture {};

TEST_F(CollectionGridSummaryTest, WithoutAPlacementNothingCountsAsExported)
{
    CollectionExportRecordStore& records = core().collectionExportRecordStore();
    const QList<AssetDescriptor> assets{{QStringLiteral("A"), test::dayIn(2024, 3), AssetMediaType::image},
                                        {QStringLiteral("B"), test::dayIn(2024, 3), AssetMediaType::image}};
    // The flag after the assets decides between the two answers: false gives the plain count of 2,
    // true gives 0 of 2 although no placement was passed.
    EXPECT_EQ(CollectionGridSummary::presentationFor(records, {assets, false}), Presentation::loading(2));
    EXPECT_EQ(CollectionGridSummary::presentationFor(records, {assets, true}),
              (Presentation{QStringLiteral("0/2 exported"), QStringLiteral("circle"), Tone::secondary}));

    CollectionAssetTile tile(records);
    EXPECT_FALSE(tile.isExported(assets.first()));
    // Placements compare by id: a renamed placement is the same input.
    ExportPlacement album{ExportPlacement::Kind::album, QStringLiteral("collections:album:X"), QStringLiteral("X")};
    ExportPlacement renamed = album;
    renamed.displayName = QStringLiteral("Y");
    EXPECT_TRUE((CollectionGridSummary::Inputs{assets, true, {}, true, album}
                 == CollectionGridSummary::Inputs{assets, true, {}, true, renamed}));
    // Having no placement at all is a different input, even with equal assets and flags.
    EXPECT_FALSE((CollectionGridSummary::Inputs{assets, true, {}, true, album}
                  == CollectionGridSummary::Inputs{assets, true, {}, true, std::nullopt}));
}

} // namespace
} // namespace lv
