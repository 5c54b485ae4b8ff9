#include "ListReorder.h"

#include "FileListModel.h"
#include "FileListView.h"
#include "Form1.h"

#include <QCursor>
#include <QPixmap>

namespace cindral {

ListReorder::ListReorder(Form1& window, FileListView* list, const QString& appDir)
    : QObject(&window), m_window(window), m_list(list),
      m_dragIconPath(appDir + QStringLiteral("/drag.ico"))
{
    setObjectName(QStringLiteral("ListReorder"));
    connect(list, &FileListView::ItemClick, this, &ListReorder::ItemClick);
    connect(list, &FileListView::MouseDown, this, &ListReorder::MouseDown);
    connect(list, &FileListView::MouseMove, this,
            [this](Qt::MouseButtons, Qt::KeyboardModifiers, const QPoint& pos) { MouseMove(pos); });
    connect(list, &FileListView::MouseUp, this, &ListReorder::MouseUp);
}

int ListReorder::DragItem() const
{
    return m_dragItem.isValid() ? m_dragItem.row() + 1 : 0;
}

void ListReorder::ItemClick()
{
    // Read at every click, so an icon put in place later is picked up; a missing or unreadable
    // one leaves the arrow.
    const QPixmap icon(m_dragIconPath);
    m_list->viewport()->setCursor(icon.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(icon));
    m_list->setDragEnabled(false);

    const int selected = m_list->selectedItem();
    m_dragItem = selected > 0 ? QPersistentModelIndex(m_list->fileList()->index(selected - 1))
                              : QPersistentModelIndex();
}

void ListReorder::MouseDown()
{
    m_mouseIsDown = true;
}

void ListReorder::MouseUp()
{
    m_mouseIsDown = false;
    m_list->viewport()->setCursor(Qt::ArrowCursor);
}

void ListReorder::MouseMove(const QPoint& pos)
{
    // Undoes the hand that the push buttons show; the hourglass of a long operation stays.
    if (!m_window.isBusy() && m_window.pointer() != Form1::kPointerDefault)
        m_window.setPointer(Form1::kPointerDefault);
    if (!m_mouseIsDown)
        return;
    const int under = m_list->itemAtPoint(pos);
    const int dragged = DragItem();
    if (under == 0 || dragged == 0)
        return;

    FileListModel* model = m_list->fileList();
    // Also covers an item that holds the same path as the dragged one.
    if (model->itemText(under) == model->itemText(dragged))
        return;

    const QString draggedText = model->itemText(dragged);
    model->setItemText(dragged, model->itemText(under));
    model->setItemText(under, draggedText);
    m_list->selectItem(under);
    m_dragItem = QPersistentModelIndex(model->index(under - 1));

    scrollNearEdge(under, pos);
}

void ListReorder::scrollNearEdge(int underIndex, const QPoint& pos)
{
    // Measured against the list itself, so the rule holds wherever the window stands.
    const int rowHeight = m_list->visualRect(m_list->fileList()->index(underIndex - 1)).height();
    if (pos.y() < rowHeight) {
        if (underIndex > 1)
            m_list->makeVisible(underIndex - 1);
    } else if (pos.y() >= m_list->viewport()->height() - rowHeight) {
        if (underIndex < m_list->count())
            m_list->makeVisible(underIndex + 1);
    }
}

} // namespace cindral
