/*
 * Gives an item view an accessible list interface whose children are its rows. install() registers
 * a factory with Qt and hangs the two callbacks on the view as a child object; when Qt asks for an
 * interface, the factory finds that child and wraps the view in a list. The list makes a row
 * element on the first request for it and caches its id, and a row reads the model, the view and
 * the callbacks afresh on each call. Model changes that shift row numbers empty the cache, so a
 * row element must not be kept across them.
 */
#include "ui/design/accessibleitemrows.h"

#include "ui/design/accessibleviewitem.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>

#include <algorithm>

namespace lv {

namespace {

// One row: its texts, its focus and the actions its view offers for it.
class AccessibleRow : public AccessibleViewItem {
public:
    AccessibleRow(QAbstractItemView* view, const AccessibleItemRows* rows, const QModelIndex& index)
        : AccessibleViewItem(view)
        , m_rows(rows)
        , m_index(index)
    {
    }
    int row() const { return isValid() ? m_index.row() : -1; }

    // False once the view is destroyed or the row has left the model; the methods below check it
    // before they touch either.
    bool isValid() const override { return view() && m_index.isValid(); }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        if (kind == QAccessible::Description)
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        if (kind != QAccessible::Name)
            return {};
        // Only an invalid variant falls back to the display text, so an empty string from the
        // model is kept as the name.
        const QVariant spoken = m_index.data(Qt::AccessibleTextRole);
        return spoken.isValid() ? spoken.toString() : m_index.data(Qt::DisplayRole).toString();
    }
    QRect rect() const override { return isValid() ? screenRect(m_index) : QRect(); }
    QAccessible::State state() const override { return stateOf(isValid() ? QModelIndex(m_index) : QModelIndex()); }
    QStringList actionNames() const override
    {
        QStringList names;
        for (const AccessibleItemRows::Action& action : actions())
            names << action.name;
        return names;
    }
    QString localizedActionDescription(const QString& name) const override
    {
        const QList<AccessibleItemRows::Action> offered = actions();
        const auto found = std::find_if(offered.cbegin(), offered.cend(),
                                        [&](const AccessibleItemRows::Action& action) { return action.name == name; });
        return found != offered.cend() ? found->description : QString();
    }
    void doAction(const QString& name) override
    {
        // Asks for the actions anew, so a name the view no longer offers, or any name on an
        // invalid row, does nothing.
        if (actionNames().contains(name))
            m_rows->perform(m_index, name);
    }

private:
    QList<AccessibleItemRows::Action> actions() const
    {
        return isValid() ? m_rows->actions(m_index) : QList<AccessibleItemRows::Action>();
    }

    // The view's child: it lives as long as the view.
    const AccessibleItemRows* m_rows;
    QPersistentModelIndex m_index;
};

// The view as a list of its rows. Rows are made when first asked for and dropped
// whenever rows come, go or move, as their numbers then change.
class AccessibleRowList : public QAccessibleWidget {
public:
    AccessibleRowList(QAbstractItemView* view, const AccessibleItemRows* rows)
        : QAccessibleWidget(view, QAccessible::List)
        , m_rows(rows)
    {
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        // These two signals share a parameter list, so their pointers have one type; rowsMoved has
        // another and needs its own connect.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(model, signal, &m_watch, [this] { forgetRows(); });
        QObject::connect(model, &QAbstractItemModel::rowsMoved, &m_watch, [this] { forgetRows(); });
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_watch, [this] { forgetRows(); });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &m_watch, [this] { forgetRows(); });
    }
    ~AccessibleRowList() override { forgetRows(); }

    int childCount() const override
    {
        const QAbstractItemModel* model = view()->model();
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto known = m_made.constFind(index); known != m_made.cend())
            return QAccessible::accessibleInterface(*known);
        auto* row = new AccessibleRow(view(), m_rows, view()->model()->index(index, 0, view()->rootIndex()));
        // Registering hands the row to Qt's accessibility cache, so only the id is kept here and
        // forgetRows() deletes the row through it.
        m_made.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* row = dynamic_cast<const AccessibleRow*>(child);
        return row && row->view() == view() ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Only the row number is used, so a point over any column leads to the element made for
        // column 0.
        const QModelIndex row = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row.isValid() ? child(row.row()) : nullptr;
    }

private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    void forgetRows()
    {
        for (const QAccessible::Id id : std::as_const(m_made))
            QAccessible::deleteAccessibleInterface(id);
        m_made.clear();
    }

    const AccessibleItemRows* m_rows;
    // Context of the model connections: it dies with this list and takes them with it.
    QObject m_watch;
    mutable QHash<int, QAccessible::Id> m_made;
};

QAccessibleInterface* accessibleRows(const QString& className, QObject* object)
{
    auto* view = qobject_cast<QAbstractItemView*>(object);
    // Qt tries a factory with the object's own class name and then with those of its base classes;
    // only the first is answered here.
    if (!view || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    const auto* rows = view->findChild<AccessibleItemRows*>(QString(), Qt::FindDirectChildrenOnly);
    return rows ? new AccessibleRowList(view, rows) : nullptr;
}

} // namespace

AccessibleItemRows::AccessibleItemRows(QAbstractItemView& view, ActionsOf actions, Perform perform)
    : QObject(&view)
    , m_actions(std::move(actions))
    , m_perform(std::move(perform))
{
}

void AccessibleItemRows::install(QAbstractItemView& view, ActionsOf actions, Perform perform)
{
    // The static runs installFactory() on the first call only; the comma gives the void call a
    // value to store.
    static const bool installed = (QAccessible::installFactory(accessibleRows), true);
    Q_UNUSED(installed);
    new AccessibleItemRows(view, std::move(actions), std::move(perform));
}

} // namespace lv
