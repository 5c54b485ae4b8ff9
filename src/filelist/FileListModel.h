#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace cindral {

// The items of the file list: one full path per row, nothing else. The list operations
// count from 1, as the rest of the program does; the Qt model API counts rows from 0.
class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    int count() const { return static_cast<int>(m_items.size()); }
    void append(const QString& text);
    void appendMany(const QStringList& texts);
    // The index1 operations throw RuntimeError("Index out of bounds") outside 1..count.
    void remove(int index1);
    void clear();
    QString itemText(int index1) const;
    void setItemText(int index1, const QString& text);

    const QStringList& items() const { return m_items; }

private:
    int rowOf(int index1) const;

    QStringList m_items;
    QString m_header;
};

// True when an item's text equals the text exactly (case-sensitive); false for an empty list.
bool ListHasItemText(const FileListModel& model, const QString& text);

} // namespace cindral
