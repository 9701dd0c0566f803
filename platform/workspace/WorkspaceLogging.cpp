// SPDX-License-Identifier: MIT
#include "WorkspaceLogging.h"

Q_LOGGING_CATEGORY(lcWorkspace, "marvane.platform.workspace")
