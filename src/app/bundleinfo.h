#pragma once

#include <QString>

#include <optional>

namespace lv {

// What the build says about itself: the short version and the build number,
// each absent when the build gave none.
struct BundleInfo {
    std::optional<QString> shortVersion;
    std::optional<QString> buildNumber;

    // This build's values.
    static BundleInfo main();

    // "?" stands for a missing value wherever one is shown or stored.
    QString shortVersionOrUnknown() const { return shortVersion.value_or(QStringLiteral("?")); }
    QString buildNumberOrUnknown() const { return buildNumber.value_or(QStringLiteral("?")); }

    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;
};

} // namespace lv
