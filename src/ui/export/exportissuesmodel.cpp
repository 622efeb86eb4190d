/*
 * Flattens the presentation's sections into list rows that hold indices, which header and issue
 * turn back into pointers into the stored presentation. Those pointers hold until the next
 * setPresentation.
 */
#include "ui/export/exportissuesmodel.h"

namespace lv {

ExportIssuesModel::ExportIssuesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ExportIssuesModel::setPresentation(ExportIssuesPresentation presentation)
{
    beginResetModel();
    m_presentation = std::move(presentation);
    m_rows.clear();
    for (int section = 0; section < m_presentation.sections.size(); ++section) {
        // Two sections with two and one issues become the rows {0,-1}, {0,0}, {0,1}, {1,-1},
        // {1,0}.
        m_rows.append({section, -1});
        for (int issue = 0; issue < m_presentation.sections[section].issues.size(); ++issue)
            m_rows.append({section, issue});
    }
    endResetModel();
}

int ExportIssuesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ExportIssuesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    if (const ExportIssuesPresentation::Section* section = header(index.row()))
        return ExportIssuesPresentation::categoryTitle(section->category);
    // A valid index that is no header must be an issue row, so the pointer is not null here; this
    // relies on m_rows and the presentation changing together within one reset.
    return issue(index.row())->detailLine(QLocale());
}

const ExportIssuesPresentation::Section* ExportIssuesModel::header(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].issue >= 0)
        return nullptr;
    return &m_presentation.sections[m_rows[row].section];
}

const ExportIssue* ExportIssuesModel::issue(int row) const
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].issue < 0)
        return nullptr;
    return &m_presentation.sections[m_rows[row].section].issues[m_rows[row].issue];
}

} // namespace lv
