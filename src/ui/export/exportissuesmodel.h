#pragma once

#include "ui/export/exportissuespresentation.h"

#include <QAbstractListModel>

namespace lv {

// The issues list as rows: each section's header row, then its issues.
class ExportIssuesModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ExportIssuesModel(QObject* parent = nullptr);

    void setPresentation(ExportIssuesPresentation presentation);
    const ExportIssuesPresentation& presentation() const { return m_presentation; }

    int rowCount(const QModelIndex& parent = {}) const override;
    // The accessible text of a row: the header's title or the issue's title.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // A header row's section; absent for an issue row.
    const ExportIssuesPresentation::Section* header(int row) const;
    // An issue row's issue; absent for a header row.
    const ExportIssue* issue(int row) const;

private:
    struct Row {
        int section = 0;
        // -1 for the section's header.
        int issue = -1;
    };

    ExportIssuesPresentation m_presentation;
    QList<Row> m_rows;
};

} // namespace lv
