#pragma once

namespace lv {

// Why the month queue is paused.
enum class ExportPauseReason { user };

} // namespace lv
