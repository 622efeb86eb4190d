#pragma once

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QString>

#include <functional>

class QAbstractItemView;

namespace lv {

// Makes the rows of an item view elements a screen reader meets as controls: each
// row with its spoken text (Qt::AccessibleTextRole), its help
// (Qt::AccessibleDescriptionRole), whether it has the keyboard focus, and the named
// actions the view offers for it now. Installed on a view before anything asks for
// its accessible interface; it lives as the view's child. Main thread.
class AccessibleItemRows : public QObject {
    Q_OBJECT

public:
    struct Action {
        QString name;
        QString description;
    };
    using ActionsOf = std::function<QList<Action>(const QModelIndex& row)>;
    using Perform = std::function<void(const QModelIndex& row, const QString& action)>;

    static void install(QAbstractItemView& view, ActionsOf actions, Perform perform);

    QList<Action> actions(const QModelIndex& row) const { return m_actions(row); }
    void perform(const QModelIndex& row, const QString& action) const { m_perform(row, action); }

private:
    AccessibleItemRows(QAbstractItemView& view, ActionsOf actions, Perform perform);

    ActionsOf m_actions;
    Perform m_perform;
};

} // namespace lv
