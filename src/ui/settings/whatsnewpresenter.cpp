#include "ui/settings/whatsnewpresenter.h"

#include "app/whatsnewstate.h"
#include "ui/settings/whatsnewview.h"

#include <QPointer>

namespace lv {

WhatsNewView* presentWhatsNewIfDue(QWidget& window, WhatsNewState& state, UrlOpener& opener, bool isScreenshotMode)
{
    if (isScreenshotMode || !state.shouldShow())
        return nullptr;
    auto* sheet = new WhatsNewView(state, opener, &window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QObject::connect(sheet, &QDialog::finished, &state, [state = QPointer(&state)] {
        if (state)
            state->markSeen();
    });
    sheet->open();
    return sheet;
}

} // namespace lv
