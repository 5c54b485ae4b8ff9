#include "Form1.h"

// The processing run over the file list.

namespace cindral {

void Form1::PushButton2_Click() {}

} // namespace cindral
