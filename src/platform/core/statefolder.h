#pragma once

#include <QString>

namespace lv {

inline constexpr auto kBundleIdentifier = "com.lumvale.app";

// $XDG_DATA_HOME/com.lumvale.app, by default ~/.local/share/com.lumvale.app.
QString stateRootFolder();

} // namespace lv
