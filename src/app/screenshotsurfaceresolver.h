#pragma once

#include "model/selection/librarysection.h"
#include "model/selection/libraryselection.h"
#include "platform/core/date.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace lv {

// Which part of the library the main window opens on in screenshot mode.
namespace ScreenshotSurfaceResolver {

struct Surface {
    LibrarySection section = LibrarySection::timeline;
    LibrarySelection selection;
    QList<LibrarySelection> additionalSelections;
    friend bool operator==(const Surface&, const Surface&) = default;
};

inline constexpr auto kSurfacePrefix = "--screenshot-surface=";

// The text after the first "=" of the first "--screenshot-surface=" argument.
std::optional<QString> surfaceKey(const QStringList& arguments);
// The month and years come from `now` in the local calendar.
std::optional<Surface> surface(const std::optional<QString>& key, Date now);

} // namespace ScreenshotSurfaceResolver

} // namespace lv
