#pragma once

class QWidget;

namespace lv {

class UrlOpener;
class WhatsNewState;
class WhatsNewView;

// Shows the What's New sheet over a main window while it is due, never in
// screenshot mode; however the sheet closes, the notes count as seen.
WhatsNewView* presentWhatsNewIfDue(QWidget& window, WhatsNewState& state, UrlOpener& opener, bool isScreenshotMode);

// The same sheet built and laid out but not yet opened, for a caller that opens it on a later turn.
WhatsNewView* prepareWhatsNewIfDue(QWidget& window, WhatsNewState& state, UrlOpener& opener, bool isScreenshotMode);

} // namespace lv
