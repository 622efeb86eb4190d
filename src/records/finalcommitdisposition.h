#pragma once

namespace lv {

// Where a landed final commit was recorded, and so which file must be flushed.
enum class FinalCommitDisposition { deferred, appliedToStore, appliedToContext };

} // namespace lv
