#include "Form1.h"

// The example files a new user can load.

namespace cindral {

void Form1::PushButton9_Click() {}

void Form1::RecordSampleFiles() {}

} // namespace cindral
