#pragma once

#include "ui/export/importpresentation.h"

#include <QFrame>

class QGridLayout;

namespace lv {

// The rows of a completed import on the control background, rounded.
class ImportSummaryBox : public QFrame {
    Q_OBJECT

public:
    explicit ImportSummaryBox(QWidget* parent = nullptr);

    void setRows(const QList<ImportPresentation::Row>& rows);
    const QList<ImportPresentation::Row>& rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clear();

    QGridLayout* m_grid = nullptr;
    QList<ImportPresentation::Row> m_rows;
};

} // namespace lv
