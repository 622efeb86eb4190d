#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QPointer>

namespace lv {

// One item of an item view as a screen reader meets it inside the view's element: a
// row or a tile with actions and no children of its own. Subclasses give its texts,
// its validity and its actions.
class AccessibleViewItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit AccessibleViewItem(QAbstractItemView* view)
        : m_view(view)
    {
    }

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    const QAbstractItemView* view() const { return m_view; }

protected:
    QAbstractItemView* itemView() const { return m_view; }
    // Where the item of `index` lies on screen.
    QRect screenRect(const QModelIndex& index) const
    {
        const QRect item = m_view->visualRect(index);
        return QRect(m_view->viewport()->mapToGlobal(item.topLeft()), item.size());
    }
    // Focusable; focused while the view has the focus on it; invisible outside the viewport.
    QAccessible::State stateOf(const QModelIndex& index) const
    {
        QAccessible::State state;
        state.focusable = true;
        if (!m_view || !index.isValid())
            return state;
        state.focused = m_view->hasFocus() && m_view->currentIndex() == index;
        state.invisible = !m_view->viewport()->rect().intersects(m_view->visualRect(index));
        return state;
    }

private:
    QPointer<QAbstractItemView> m_view;
};

} // namespace lv
