#include "ListReorder.h"

#include "FileListModel.h"
#include "FileListView.h"
#include "Form1.h"

#include <QCursor>
#include <QPixmap>
#include <QScrollBar>

namespace cindral {

ListReorder::ListReorder(Form1& window, FileListView* list, const QString& appDir)
    : QObject(&window), m_window(window), m_list(list),
      m_dragIconPath(appDir + QStringLiteral("/drag.ico"))
{
    setObjectName(QStringLiteral("ListReorder"));
    connect(list, &FileListView::ItemClick, this, &ListReorder::ItemClick);
    connect(list, &FileListView::MouseDown, this,
            [this](Qt::MouseButton button) { MouseDown(button); });
    connect(list, &FileListView::MouseMove, this,
            [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers, const QPoint& pos) {
                MouseMove(buttons, pos);
            });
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

void ListReorder::MouseDown(Qt::MouseButton button)
{
    m_mouseIsDown = button == Qt::LeftButton;
    m_scrolled = 0;
}

void ListReorder::MouseUp()
{
    m_mouseIsDown = false;
    m_list->viewport()->setCursor(Qt::ArrowCursor);
}

void ListReorder::MouseMove(Qt::MouseButtons buttons, const QPoint& pos)
{
    // Undoes the hand that the push buttons show; the hourglass of a long operation stays.
    if (!m_window.isBusy() && m_window.pointer() != Form1::kPointerDefault)
        m_window.setPointer(Form1::kPointerDefault);
    // The release never came here: the drag is over.
    if (m_mouseIsDown && !(buttons & Qt::LeftButton))
        MouseUp();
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

    // When the last exchange scrolled the list, the rows that slid under the still pointer are
    // passed over one by one, as a slow drag passes them: no other item changes its order.
    const int step = under > dragged ? 1 : -1;
    if (m_scrolled == step) {
        for (int k = dragged + step; k != under; k += step)
            exchangeWith(k);
    }
    exchangeWith(under);
    // Selecting would scroll a row shown in part into view: the scrolling here is the edges'.
    const bool autoScroll = m_list->hasAutoScroll();
    m_list->setAutoScroll(false);
    m_list->selectItem(under);
    m_list->setAutoScroll(autoScroll);

    m_scrolled = scrollNearEdge(under, pos);
}

void ListReorder::exchangeWith(int index1)
{
    FileListModel* model = m_list->fileList();
    const int dragged = DragItem();
    const QString draggedText = model->itemText(dragged);
    if (model->itemText(index1) == draggedText)
        return;
    model->setItemText(dragged, model->itemText(index1));
    model->setItemText(index1, draggedText);
    m_dragItem = QPersistentModelIndex(model->index(index1 - 1));
}

int ListReorder::scrollNearEdge(int underIndex, const QPoint& pos)
{
    // Measured against the list itself, so the rule holds wherever the window stands. A row
    // is entered at its first pixel, so the last row shown in full is met just outside a band
    // of one row: a neighbour not shown in full counts as the edge too.
    const QRect shown = m_list->viewport()->rect();
    const auto rectOf = [&](int index1) {
        return m_list->visualRect(m_list->fileList()->index(index1 - 1));
    };
    const int rowHeight = rectOf(underIndex).height();
    const int count = m_list->count();
    // One row per exchange, never more: the row then under the pointer is the next one, so the
    // dragged path moves on by one and no other item is passed over.
    QScrollBar* bar = m_list->verticalScrollBar();
    const int step = m_list->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? 1 : rowHeight;
    if (underIndex > 1 && (pos.y() < rowHeight || !shown.contains(rectOf(underIndex - 1)))) {
        if (!shown.contains(rectOf(underIndex - 1))) {
            bar->setValue(bar->value() - step);
            return -1;
        }
    } else if (underIndex < count && (pos.y() >= shown.height() - rowHeight ||
                                      !shown.contains(rectOf(underIndex + 1)))) {
        if (!shown.contains(rectOf(underIndex + 1))) {
            bar->setValue(bar->value() + step);
            return 1;
        }
    }
    return 0;
}

} // namespace cindral
