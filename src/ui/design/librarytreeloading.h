#pragma once

#include "ui/design/viewtask.h"

#include <QObject>

namespace lv {

class PhotoLibraryManager;

// Keeps the library's collection tree loaded while `view` shows: one task keyed by
// the refresh state's revision awaits loadTree(), so the tree loads when the view
// appears and again after every applied library change. Views carrying it share
// one load. Main thread.
class LibraryTreeLoading : public QObject {
    Q_OBJECT

public:
    // `library` outlives this object.
    LibraryTreeLoading(QWidget* view, PhotoLibraryManager& library);

    const ViewTask<qint64>& task() const { return m_task; }

private:
    PhotoLibraryManager& m_library;
    ViewTask<qint64> m_task;
};

} // namespace lv
