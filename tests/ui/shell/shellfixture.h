#pragma once

#include "app/appcore.h"
#include "photolibrary/photolibrarymanager.h"
#include "support/asynctest.h"
#include "ui/shell/lumvaleapp.h"
#include "ui/shell/mainwindow.h"

namespace lv::test {

// The main windows hidden, and the thumbnail reads their grids queued (hiding stops the
// preheating) ended before the services go: one more read, queued after them on the
// same serial reader, ends last.
inline void drainThumbnailReads(LumvaleApp& app)
{
    for (MainWindow* window : MainWindow::all())
        window->hide();
    settle();
    if (app.core().hasStarted())
        run(app.core().photoLibraryManager().thumbnailAssets({}));
    settle();
}

} // namespace lv::test
