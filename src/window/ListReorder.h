#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QString>

class QPoint;

namespace cindral {

class FileListView;
class Form1;

// Reordering the file list by dragging with the button held down: whenever the pointer comes
// over another item, the dragged path and that item's path trade places. Only texts move,
// which is the same as moving items that hold nothing but their text. Nothing here starts an
// outgoing drag or touches drops from outside, and nothing waits for the busy state.
class ListReorder : public QObject
{
    Q_OBJECT

public:
    ListReorder(Form1& window, FileListView* list, const QString& appDir);

    // 1-based index of the item holding the dragged path; 0 when none (also once that item
    // has left the list).
    int DragItem() const;
    bool MouseIsDown() const { return m_mouseIsDown; }

public slots:
    void ItemClick();
    // Only the left button drags; a press of another one ends a drag.
    void MouseDown(Qt::MouseButton button);
    // pos in the list's viewport coordinates. A move without the left button held ends a drag
    // whose release went elsewhere (to a context menu, another window).
    void MouseMove(Qt::MouseButtons buttons, const QPoint& pos);
    // Also when something else takes the pointer: the list's context menu opens.
    void MouseUp();

private:
    // The direction the list scrolled in: -1, 0 or 1.
    int scrollNearEdge(int underIndex, const QPoint& pos);
    void exchangeWith(int index1);

    Form1& m_window;
    FileListView* m_list;
    QString m_dragIconPath;
    // Follows its row through inserts and removals and turns invalid when the row goes.
    QPersistentModelIndex m_dragItem;
    bool m_mouseIsDown = false;
    int m_scrolled = 0; // by the last exchange
};

} // namespace cindral
