#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace lv {

// Open set of causes a variant record can carry; four of them are known.
struct ExportVariantReason {
    QString rawValue;

    static ExportVariantReason interrupted();
    static ExportVariantReason editedResourceUnavailable();
    static ExportVariantReason editedUnavailableOriginalBackedUp();
    static ExportVariantReason pairedVideoUnavailable();

    std::optional<QString> shortLabel() const;

    // For records written before reasons were stored: the known reason whose label is the text.
    static std::optional<ExportVariantReason> fromLegacyLabel(const std::optional<QString>& label);

    static std::optional<QString> explanation(
        const std::optional<ExportVariantReason>& reason, const QString& variantName);

    QJsonValue toJson() const;
    static ExportVariantReason fromJson(const QJsonValue& value);

    friend bool operator==(const ExportVariantReason&, const ExportVariantReason&) = default;
};

inline size_t qHash(const ExportVariantReason& reason, size_t seed = 0)
{
    return qHash(reason.rawValue, seed);
}

} // namespace lv
