/*
 * Fills a main window with a content view and pushes fresh inputs into it when the record store
 * reports a state change. One helper builds the inputs for both construction and refresh, and
 * isSettled joins the store's progress with the content's own.
 */
#include "ui/shell/mainwindowroot.h"

#include "records/exportrecordstore.h"
#include "ui/library/libraryrootview.h"

#include <QVBoxLayout>

namespace lv {

// inputs() already reads m_environment in the initialiser list, so that member must stay declared
// before m_content.
MainWindowRoot::MainWindowRoot(AppEnvironment environment, FocusedActions* focused, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_content(new ContentView(m_environment, inputs(), focused, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    connect(m_environment.exportRecordStore, &RecordStoreBase::stateChanged, this, &MainWindowRoot::refresh);
}

MainWindowRoot::~MainWindowRoot() = default;

ContentView::Inputs MainWindowRoot::inputs() const
{
    return {m_environment.exportDestinationManager, m_environment.exportRecordStore,
            m_environment.exportRecordStore->state()};
}

void MainWindowRoot::refresh()
{
    m_content->setInputs(inputs());
}

ImportView* MainWindowRoot::importSheet() const
{
    const LibraryRootView* library = m_content->library();
    return library ? library->importSheet() : nullptr;
}

bool MainWindowRoot::isSettled() const
{
    const RecordStoreBase& history = *m_environment.exportRecordStore;
    // A pending configuration counts as unsettled even when the state is not loading.
    return !history.configurationPending() && history.state() != RecordStoreState::loading
        && m_content->isSettled();
}

} // namespace lv
