/*
 * Tests the reasons attached to variants: their lookup from older label texts, the sentences shown
 * for them, and the survival of values this code does not know. It also ties the error for a
 * missing edited resource to the label that the lookup recognises.
 */
#include "model/library/editedresourceunavailableerror.h"
#include "model/records/exportvariantreason.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(ExportVariantReasonTest, LegacyLabelsMatchExactly)
{
    const struct {
        // Labels are matched whole and with case. Two of them begin with "Edited resource
        // unavailable", so a prefix match would confuse a plain failure with one whose original
        // was backed up. An absent label is valid input and gives no reason.
        std::optional<QString> label;
        std::optional<ExportVariantReason> expected;
    } cases[] = {
        {QStringLiteral("Interrupted before completion"), ExportVariantReason::interrupted()},
        {QStringLiteral("Edited resource unavailable"), ExportVariantReason::editedResourceUnavailable()},
        {QStringLiteral("Edited resource unavailable; original backed up as _orig"),
            ExportVariantReason::editedUnavailableOriginalBackedUp()},
        {QStringLiteral("Photos has no exportable paired video resource for this Live Photo"),
            ExportVariantReason::pairedVideoUnavailable()},
        {QStringLiteral("interrupted before completion"), std::nullopt},
        {QStringLiteral("Disk full"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportVariantReason::fromLegacyLabel(c.label), c.expected)
            << c.label.value_or("<absent>").toStdString();
}

TEST(ExportVariantReasonTest, ExplanationAppendsToTheVariantName)
{
    const struct {
        std::optional<ExportVariantReason> reason;
        const char* name;
        // The sentence is the variant name plus a reason-specific ending that brings its own
        // separator: "Edited" continues with " version could not", while "Original" continues with
        // ": Will retry". An unknown or absent reason gives no sentence at all, not the bare name.
        std::optional<QString> expected;
    } cases[] = {
        {ExportVariantReason::editedResourceUnavailable(), "Edited",
            QStringLiteral("Edited version could not be exported this time. Future exports will try again.")},
        {ExportVariantReason::interrupted(), "Original", QStringLiteral("Original: Will retry on next export")},
        {ExportVariantReason::editedUnavailableOriginalBackedUp(), "Edited",
            QStringLiteral("Edited version was unavailable. The original was saved as a `_orig` companion.")},
        {ExportVariantReason::pairedVideoUnavailable(), "Live Photo video",
            QStringLiteral("Live Photo video: Photos doesn't currently expose a paired video for this Live Photo. "
                           "The still was exported.")},
        {ExportVariantReason{QStringLiteral("diskFull")}, "Edited", std::nullopt},
        {std::nullopt, "Edited", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportVariantReason::explanation(c.reason, QString::fromLatin1(c.name)), c.expected);
}

TEST(ExportVariantReasonTest, UnknownReasonRoundTripsWithoutLabel)
{
    // Any string is accepted and kept as its raw value, so a record written with a newer reason
    // can be read and saved without losing it. Only the label is missing for such a value.
    const ExportVariantReason reason = ExportVariantReason::fromJson(QJsonValue(QStringLiteral("someFutureReason")));
    EXPECT_EQ(reason.rawValue, QStringLiteral("someFutureReason"));
    EXPECT_EQ(reason.toJson(), QJsonValue(QStringLiteral("someFutureReason")));
    EXPECT_EQ(reason.shortLabel(), std::nullopt);
    EXPECT_EQ(ExportVariantReason::interrupted().shortLabel(), QStringLiteral("Interrupted before completion"));
}

TEST(ExportVariantReasonTest, EditedUnavailableErrorBridgesToExportDomain)
{
    const EditedResourceUnavailableError error;
    EXPECT_EQ(error.domain(), QStringLiteral("Export"));
    EXPECT_EQ(error.code(), 9);
    // This text equals the legacy label above, so a failure stored only as text can still be
    // mapped to editedResourceUnavailable. Changing one without the other would break that link.
    EXPECT_EQ(error.description(), QStringLiteral("Edited resource unavailable"));
}

} // namespace
} // namespace lv
