// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>

// Debug output of the workspace layer: QT_LOGGING_RULES="marvane.platform.workspace.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcWorkspace)
