#pragma once

namespace lv {

// Which updater the composition root builds.
enum class UpdaterMode { updateFramework, disabled };

} // namespace lv
