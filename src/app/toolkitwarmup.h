#pragma once

namespace lv {

// What the toolkit loads once per process on first use: the image format plugins
// (the first icon a window builds opens every one of them) and the application
// font's engines. Started by the composition root before any window, so that
// no window's first turn pays for them.
namespace ToolkitWarmUp {

// The plugins load on the shared pool; the fonts here, on the main thread, where
// the widgets' font caches live. Nothing is done for fonts without a GUI application.
void start();

} // namespace ToolkitWarmUp

} // namespace lv
