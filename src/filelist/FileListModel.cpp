/*
 * Keeps a QStringList of item texts behind a flat Qt list model, one row per string, with a single
 * header string of its own. The list operations take 1-based indexes and turn them into rows
 * through rowOf, which throws before anything changes. Each change is then wrapped in the matching
 * begin/end insert, remove or reset call, or followed by dataChanged, so attached views stay in
 * step. Only DisplayRole carries data.
 */
#include "FileListModel.h"

#include "RuntimeError.h"

namespace cindral {

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent asks for children, and this flat list has none.
    return parent.isValid() ? 0 : count();
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    // checkIndex turns away foreign, out-of-range and child indexes, so the at() below stays
    // inside the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole)
        return m_items.at(index.row());
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_header;
    return QAbstractListModel::headerData(section, orientation, role);
}

bool FileListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                  int role)
{
    if (section != 0 || orientation != Qt::Horizontal ||
        (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    m_header = value.toString();
    // The header has one section, so section 0 to 0 is the whole range that changed.
    emit headerDataChanged(orientation, 0, 0);
    return true;
}

void FileListModel::append(const QString& text)
{
    // The new row goes after the last: with 3 items the insert spans row 3 to row 3.
    beginInsertRows(QModelIndex(), count(), count());
    m_items.append(text);
    endInsertRows();
}

void FileListModel::appendMany(const QStringList& texts)
{
    // With no texts the range would end below its start, so nothing is signalled.
    if (texts.isEmpty())
        return;
    // Example: 3 items plus 2 texts signal rows 3 to 4.
    beginInsertRows(QModelIndex(), count(), count() + static_cast<int>(texts.size()) - 1);
    m_items.append(texts);
    endInsertRows();
}

void FileListModel::remove(int index1)
{
    // rowOf throws before beginRemoveRows, so a bad index leaves the model and its views
    // untouched.
    const int row = rowOf(index1);
    beginRemoveRows(QModelIndex(), row, row);
    m_items.removeAt(row);
    endRemoveRows();
}

void FileListModel::clear()
{
    // An empty list is not reset, so views see no needless reset.
    if (m_items.isEmpty())
        return;
    beginResetModel();
    m_items.clear();
    endResetModel();
}

QString FileListModel::itemText(int index1) const
{
    return m_items.at(rowOf(index1));
}

void FileListModel::setItemText(int index1, const QString& text)
{
    const int row = rowOf(index1);
    m_items[row] = text;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

int FileListModel::rowOf(int index1) const
{
    // Example: with 3 items, index1 3 is row 2; 0 or 4 throws.
    if (index1 < 1 || index1 > count())
        throw RuntimeError(QStringLiteral("Index out of bounds"));
    return index1 - 1;
}

bool ListHasItemText(const FileListModel& model, const QString& text)
{
    // A whole-string, case-sensitive comparison: a text that differs only in case does not match.
    return model.items().contains(text, Qt::CaseSensitive);
}

} // namespace cindral
