/*
 * Implements a one-column, single-selection tree view that passes key presses, clicks and mouse
 * moves to the window as signals and accepts drops that carry local files only. The header and
 * both scroll bars pass their drag events to the view through the event filter, so a drop on them
 * counts as a drop on the list. Item indices given out and taken in are 1-based, with 0 for none,
 * so model row r is item r + 1.
 */
#include "FileListView.h"

#include "FileListModel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSysInfo>
#include <QUrl>

namespace cindral {

QStringList LocalPathsOf(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        // A file address may name this machine; Qt would turn it into a network path.
        const QString host = url.host();
        if (host.isEmpty())
            paths.append(url.toLocalFile());
        else if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
                 host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0)
            paths.append(url.path(QUrl::FullyDecoded));
    }
    return paths;
}

FileListView::FileListView(QWidget* parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The reordering moves texts itself; the view never starts a drag of its own.
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    // With tracking on, MouseMove is also emitted while no button is held, so the reordering sees
    // plain hovering.
    viewport()->setMouseTracking(true);
    // The column keeps its width; the user widens it past the right edge and scrolls.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    // The header and the scroll bars are part of the list for drops too.
    for (QWidget* part : {static_cast<QWidget*>(header()), static_cast<QWidget*>(verticalScrollBar()),
                          static_cast<QWidget*>(horizontalScrollBar())}) {
        part->setAcceptDrops(true);
        part->installEventFilter(this);
    }
    setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | "
                              "line to right and out of window to reveal full names."));
}

void FileListView::setFileList(FileListModel* model)
{
    m_model = model;
    setModel(model);
}

int FileListView::count() const
{
    return m_model ? m_model->count() : 0;
}

int FileListView::selectedItem() const
{
    const QModelIndex current = currentIndex();
    // Model row 0 is reported as item 1.
    return current.isValid() ? current.row() + 1 : 0;
}

int FileListView::itemAtPoint(const QPoint& viewportPos) const
{
    // Beyond the viewport's edges Qt still finds the rows that would stand there, unseen.
    if (!viewport()->rect().contains(viewportPos))
        return 0;
    const QModelIndex at = indexAt(viewportPos);
    return at.isValid() ? at.row() + 1 : 0;
}

void FileListView::selectItem(int index1)
{
    // Indices out of range, including 0, are ignored and leave the current item as it is.
    if (!m_model || index1 < 1 || index1 > m_model->count())
        return;
    setCurrentIndex(m_model->index(index1 - 1));
}

void FileListView::makeVisible(int index1)
{
    if (!m_model || index1 < 1 || index1 > m_model->count())
        return;
    scrollTo(m_model->index(index1 - 1), QAbstractItemView::EnsureVisible);
}

void FileListView::addColumnHeader(const QString& text)
{
    if (m_model)
        m_model->setHeaderData(0, Qt::Horizontal, text);
}

void FileListView::setColumnWidth1(int pixels)
{
    setColumnWidth(0, pixels);
}

void FileListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        // Delete is consumed here and passed on with its modifiers, so the window decides what to
        // remove. Other keys keep the tree view's own navigation.
        emit deleteKeyPressed(event->modifiers());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The signal comes after the base handling, so any change the base makes to the current item
    // is already in place.
    QTreeView::mouseDoubleClickEvent(event);
    emit listDoubleClicked();
}

void FileListView::mousePressEvent(QMouseEvent* event)
{
    // MouseDown goes out before the base press changes the current item. ItemClick follows only
    // when the pressed row is current afterwards; for example, a press that selects row 3 emits
    // ItemClick(3).
    emit MouseDown(event->button(), event->modifiers(), event->position().toPoint());
    QTreeView::mousePressEvent(event);
    const int index1 = itemAtPoint(event->position().toPoint());
    if (index1 > 0 && index1 == selectedItem())
        emit ItemClick(index1);
}

void FileListView::mouseMoveEvent(QMouseEvent* event)
{
    // The base class would start a rubber band or an outgoing drag; the reordering does its own.
    emit MouseMove(event->buttons(), event->modifiers(), event->position().toPoint());
    // Accepting the event keeps the move from travelling on to the parent widget.
    event->accept();
}

void FileListView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    emit MouseUp(event->button(), event->modifiers(), event->position().toPoint());
}

bool FileListView::eventFilter(QObject* watched, QEvent* event)
{
    // Handles events for every watched part. Drag and drop events are run through the view's own
    // handlers and stopped there; all other events go on to the base.
    switch (event->type()) {
    case QEvent::DragEnter:
        dragEnterEvent(static_cast<QDragEnterEvent*>(event));
        return true;
    case QEvent::DragMove:
        dragMoveEvent(static_cast<QDragMoveEvent*>(event));
        return true;
    case QEvent::DragLeave:
        dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent*>(event));
        return true;
    default:
        return QTreeView::eventFilter(watched, event);
    }
}

void FileListView::dragEnterEvent(QDragEnterEvent* event)
{
    // The enter must be accepted, because Qt sends no move or drop events to a widget that ignored
    // the drag's enter.
    if (LocalPathsOf(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FileListView::dragMoveEvent(QDragMoveEvent* event)
{
    // Runs the same test as on enter, so a drag that carries only remote addresses is refused
    // everywhere on the list.
    if (LocalPathsOf(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FileListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void FileListView::dropEvent(QDropEvent* event)
{
    // Only local paths are passed on, in drop order: a drop of one local file and one file from
    // another host emits one path.
    const QStringList paths = LocalPathsOf(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(paths);
}

} // namespace cindral
