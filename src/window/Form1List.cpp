#include "Form1.h"

#include "ErrorReport.h"
#include "FileListModel.h"
#include "FileListView.h"

// Taking items out of the file list. None of it acts while a long operation runs.

namespace cindral {

void Form1::ListView1_KeyDown(Qt::KeyboardModifiers /*shift*/)
{
    removeSelectedItem();
}

void Form1::ListView1_DblClick()
{
    removeSelectedItem();
}

void Form1::removeSelectedItem()
{
    if (isBusy())
        return;
    if (m_fileList->count() == 0)
        return;
    const int selected = m_listView->selectedItem();
    if (selected == 0)
        return;
    m_fileList->remove(selected);
}

void Form1::PushButton8_Click()
{
    Trap trap(m_dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton8_Click"));
    trap.step(100, [&] {
        if (!isBusy())
            m_fileList->clear();
    });
}

} // namespace cindral
