// SPDX-License-Identifier: MIT
#include "workspace/WorkspaceLogging.h"

// Debug lines stay off unless asked for: listing runs often.
Q_LOGGING_CATEGORY(lcWorkspace, "marvane.platform.workspace", QtInfoMsg)
