/*
 * Decides whether the What's New dialog is due and builds it as a window-modal child of the given
 * window, opening it at once or leaving that to the caller. A null result means there is nothing
 * to show.
 */
#include "ui/settings/whatsnewpresenter.h"

#include "app/whatsnewstate.h"
#include "ui/settings/whatsnewview.h"

#include <QLayout>
#include <QPointer>

namespace lv {

WhatsNewView* prepareWhatsNewIfDue(QWidget& window, WhatsNewState& state, UrlOpener& opener, bool isScreenshotMode)
{
    if (isScreenshotMode || !state.shouldShow())
        return nullptr;
    auto* sheet = new WhatsNewView(state, opener, &window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // finished comes after accepting and rejecting alike, so Escape counts too. After Got It this
    // is a second markSeen, as accept has already made one.
    QObject::connect(sheet, &QDialog::finished, &state, [state = QPointer(&state)] {
        if (state)
            state->markSeen();
    });
    // Its notes' text layout is most of the cost of showing it.
    sheet->ensurePolished();
    sheet->layout()->activate();
    return sheet;
}

WhatsNewView* presentWhatsNewIfDue(QWidget& window, WhatsNewState& state, UrlOpener& opener, bool isScreenshotMode)
{
    WhatsNewView* sheet = prepareWhatsNewIfDue(window, state, opener, isScreenshotMode);
    if (sheet)
        sheet->open();
    return sheet;
}

} // namespace lv
