#pragma once

#include <QTreeView>

namespace cindral {

class FileListModel;

// ListView1: a one-column view of the file list. It reports keys, double-clicks, mouse
// events and dropped files; what they do belongs to the window.
class FileListView : public QTreeView
{
    Q_OBJECT

public:
    explicit FileListView(QWidget* parent = nullptr);

    void setFileList(FileListModel* model);
    FileListModel* fileList() const { return m_model; }

    int count() const;
    // 1-based index of the current item, 0 when there is none.
    int selectedItem() const;
    // 1-based index of the item shown at a point of the viewport, 0 when there is none.
    int itemAtPoint(const QPoint& viewportPos) const;
    void selectItem(int index1);
    void makeVisible(int index1);

    void addColumnHeader(const QString& text);
    void setColumnWidth1(int pixels);

signals:
    void deleteKeyPressed(Qt::KeyboardModifiers modifiers);
    void listDoubleClicked();
    // Viewport events for the reordering by dragging: positions in viewport coordinates.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& pos);
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint& pos);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& pos);
    // A press on an item, after the item has become the current one.
    void ItemClick(int index1);
    // Local paths of a drop, in the drop's order.
    void filesDropped(const QStringList& localPaths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    FileListModel* m_model = nullptr;
};

// The local file paths a drag carries, in order; empty when it carries none. A file address
// naming "localhost" or this machine is local; one naming another machine is not.
QStringList LocalPathsOf(const class QMimeData* mime);

} // namespace cindral
