#pragma once

#include "Dialogs.h"

namespace cindral {

// The folder chooser of the add commands: the chosen folder, or empty on cancel. An initial
// folder that no longer exists opens the chooser where the platform likes.
inline QString BrowseForFolder(Dialogs& dialogs, const QString& prompt,
                               const QString& initialFolder)
{
    return dialogs.existingDirectory(prompt, initialFolder);
}

} // namespace cindral
