/*
 * Hands the refresh state's revision to a view task as its key, first at construction and then on
 * each revisionChanged.
 */
#include "ui/design/librarytreeloading.h"

#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"

namespace lv {

LibraryTreeLoading::LibraryTreeLoading(QWidget* view, PhotoLibraryManager& library)
    : QObject(view)
    , m_library(library)
    , m_task(view, [refresh = QPointer<LibraryRefreshState>(&library.libraryRefresh())](qint64) -> Task<void> {
        if (refresh)
            co_await refresh->loadTree();
    })
{
    LibraryRefreshState& refresh = m_library.libraryRefresh();
    connect(&refresh, &LibraryRefreshState::revisionChanged, this, [this] {
        m_task.setKey(m_library.libraryRefresh().revision());
    });
    // Without this first key the task would have none until the next revisionChanged.
    m_task.setKey(refresh.revision());
}

} // namespace lv
