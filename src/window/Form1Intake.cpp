#include "Form1.h"

// Adding files: by dialog, a whole folder, or dropped on the list.

namespace cindral {

void Form1::PushButton1_Click() {}

void Form1::PushButton3_Click() {}

void Form1::OLEDragDrop(const QStringList& /*paths*/) {}

} // namespace cindral
