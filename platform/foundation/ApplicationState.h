// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class NotificationCenter;

// Posted when a window of another application takes the focus from the
// last of ours, and when one of ours takes it back.
extern const QString NSApplicationDidResignActiveNotification;
extern const QString NSApplicationDidBecomeActiveNotification;

// From the first call on, posts the two notifications on `center` as the
// toolkit's application state changes. Qt only calls the application
// inactive once focus has left all of our windows, our own pop-ups and
// dialogs included, and it waits a moment before it does, so moving the
// focus between two windows of ours posts nothing.
void NSApplicationPostStateNotifications(NotificationCenter *center);
