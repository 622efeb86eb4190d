/*
 * Ties each known failure reason to its stored text, a short label and an explanation, all held in
 * one table. The factories pick rows by position, while lookups search by raw value or label.
 * Reasons outside the table are kept as they are but have no label or explanation.
 */
#include "model/records/exportvariantreason.h"

#include "platform/core/json.h"

#include <array>

namespace lv {

namespace {

// The suffix is appended directly to a variant's name, so it brings its own leading space or
// colon.
struct KnownReason {
    QLatin1String rawValue;
    QLatin1String shortLabel;
    QLatin1String explanationSuffix;
};

// In the order the legacy label lookup tries them.
constexpr std::array<KnownReason, 4> kKnownReasons{{
    {QLatin1String("interrupted"), QLatin1String("Interrupted before completion"),
        QLatin1String(": Will retry on next export")},
    {QLatin1String("editedResourceUnavailable"), QLatin1String("Edited resource unavailable"),
        QLatin1String(" version could not be exported this time. Future exports will try again.")},
    {QLatin1String("editedUnavailableOriginalBackedUp"),
        QLatin1String("Edited resource unavailable; original backed up as _orig"),
        QLatin1String(" version was unavailable. The original was saved as a `_orig` companion.")},
    {QLatin1String("pairedVideoUnavailable"),
        QLatin1String("Photos has no exportable paired video resource for this Live Photo"),
        QLatin1String(": Photos doesn't currently expose a paired video for this Live Photo. The still was exported.")},
}};

// The pointer leads into the constant table and stays valid; null means the reason is not a known
// one.
const KnownReason* knownReason(const QString& rawValue)
{
    for (const KnownReason& known : kKnownReasons) {
        if (rawValue == known.rawValue)
            return &known;
    }
    return nullptr;
}

} // namespace

ExportVariantReason ExportVariantReason::interrupted()
{
    // This index and those in the next three factories depend on the table's row order, so moving
    // a row means changing them too.
    return {kKnownReasons[0].rawValue};
}

ExportVariantReason ExportVariantReason::editedResourceUnavailable()
{
    return {kKnownReasons[1].rawValue};
}

ExportVariantReason ExportVariantReason::editedUnavailableOriginalBackedUp()
{
    return {kKnownReasons[2].rawValue};
}

ExportVariantReason ExportVariantReason::pairedVideoUnavailable()
{
    return {kKnownReasons[3].rawValue};
}

std::optional<QString> ExportVariantReason::shortLabel() const
{
    if (const KnownReason* known = knownReason(rawValue))
        return QString(known->shortLabel);
    return std::nullopt;
}

std::optional<ExportVariantReason> ExportVariantReason::fromLegacyLabel(const std::optional<QString>& label)
{
    if (!label)
        return std::nullopt;
    for (const KnownReason& known : kKnownReasons) {
        // The whole label must match exactly. Rewording a label in the table would stop older
        // records with the former text from finding their reason.
        if (*label == known.shortLabel)
            return ExportVariantReason{known.rawValue};
    }
    return std::nullopt;
}

std::optional<QString> ExportVariantReason::explanation(
    const std::optional<ExportVariantReason>& reason, const QString& variantName)
{
    if (!reason)
        return std::nullopt;
    if (const KnownReason* known = knownReason(reason->rawValue))
        return variantName + known->explanationSuffix;
    return std::nullopt;
}

QJsonValue ExportVariantReason::toJson() const
{
    return rawValue;
}

ExportVariantReason ExportVariantReason::fromJson(const QJsonValue& value)
{
    // Any text is accepted without a table lookup, so an unknown reason survives being read and
    // written again.
    return {json::fromJson<QString>(value)};
}

} // namespace lv
