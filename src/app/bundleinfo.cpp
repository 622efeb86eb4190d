/*
 * Turns the build's version strings into optionals: an empty string becomes an absent value, which
 * the "?" fallbacks rely on.
 */
#include "app/bundleinfo.h"

#include "app/buildinfo.h"

namespace lv {

namespace {

std::optional<QString> nonEmpty(const char* value)
{
    const QString text = QString::fromUtf8(value);
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace

BundleInfo BundleInfo::main()
{
    return {nonEmpty(LUMVALE_BUNDLE_VERSION), nonEmpty(LUMVALE_BUNDLE_BUILD_NUMBER)};
}

} // namespace lv
