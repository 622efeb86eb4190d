/*
 * Calls the content function once, during construction, with itself as parent, and lets the result
 * fill the widget without margins.
 */
#include "ui/library/assetselectionscope.h"

#include <QVBoxLayout>

namespace lv {

AssetSelectionScope::AssetSelectionScope(AssetSelectionModel& selection, const Content& content, QWidget* parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_content(content(selection, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
}

} // namespace lv
