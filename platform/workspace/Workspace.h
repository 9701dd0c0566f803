// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class NotificationCenter;

// Keys of an application dictionary.
extern const QString NSApplicationProcessIdentifier; // "NSApplicationProcessIdentifier"
extern const QString NSApplicationPath;              // "NSApplicationPath"
extern const QString NSApplicationName;              // "NSApplicationName"
// Present only where the workspace knows them: the id of the application's
// desktop entry ("org.gnome.TextEditor.desktop") and its windows' WM_CLASS
// class ("XTerm"). Automatic rules are keyed by the first, else the second.
extern const QString kApplicationDesktopEntryId; // "ApplicationDesktopEntryId"
extern const QString kApplicationWMClass;        // "ApplicationWMClass"

// Notifications posted on the workspace's own centre, on the main thread.
extern const QString NSWorkspaceWillLaunchApplicationNotification;
extern const QString NSWorkspaceDidLaunchApplicationNotification;
extern const QString NSWorkspaceDidTerminateApplicationNotification;

// The applications the logged-in user has launched. The shared instance is
// the X11 implementation; tests install a fake with setSharedWorkspace().
class Workspace : public QObject
{
    Q_OBJECT
public:
    explicit Workspace(QObject *parent = nullptr);
    ~Workspace() override;

    static Workspace *sharedWorkspace();
    // Replaces the shared instance (not owned); nullptr restores the real one.
    static void setSharedWorkspace(Workspace *workspace);

    // A fresh list, one dictionary per application, in launch order, with
    // the three keys above (the identifier as an int).
    virtual QList<QVariantMap> launchedApplications() = 0;
    // The service's own notification centre.
    virtual NotificationCenter *notificationCenter() = 0;
    // The file's icon; a null icon when there is none.
    virtual QIcon iconForFile(const QString &fullPath) = 0;
    // Brings the running application forward, else starts it detached.
    virtual bool launchApplication(const QString &appPath) = 0;
    // Iconifies the windows of every application but the front one and
    // Marvane itself.
    virtual void hideOtherApplications() = 0;
    // Iconifies the windows of every application but Marvane, the front
    // one included: the application menu's "Hide Others", chosen from the
    // corner image while another application has the focus.
    virtual void hideApplicationsButOurs() {}
    // Brings the iconified windows of every listed application back, as
    // "Show all" does. Nothing where the service cannot.
    virtual void unhideAllApplications() {}
    // The process window tells whether its list is on screen: a service
    // that has to look for launches by scanning scans more often while it
    // is (under Wayland every second, else every 5 seconds).
    virtual void setListShown(bool shown) { Q_UNUSED(shown); }

    // A pidfd of the application `pid` of the latest listing, opened when
    // it was listed and owned by the service: the caller neither closes nor
    // keeps it. A signal sent through it reaches that very process or
    // nothing, even once its pid has been reused. -1 when `pid` is not in the
    // latest listing or no pidfd could be opened for it. Answers from the
    // latest listing; it never lists anew.
    virtual int pidfdForApplication(int pid);

    // Whether the latest listing came from the window system (the X server,
    // the compositor's clients). A listing from /proc holds every process of
    // the user that names a display, jobs stopped on purpose in a terminal
    // among them: "resume every application" must not wake those.
    virtual bool listsWindowSystemClients() const { return true; }

    // Whether activeApplicationPid() and activeApplicationChanged() tell
    // when the application `pid` of the latest listing comes to the front:
    // it has X11 windows (XWayland's included). Native Wayland windows tell
    // other clients nothing of the kind.
    virtual bool reportsActivationOf(int pid)
    {
        Q_UNUSED(pid);
        return false;
    }
    // The listed application that owns the active window; 0 when none does
    // or the service cannot tell.
    virtual int activeApplicationPid() { return 0; }

signals:
    // The active window changed hands; `pid` owns it now (0: none listed).
    // Sent on the main thread as soon as the window system tells, before
    // any listing, so that a frozen application runs again at once.
    void activeApplicationChanged(int pid);

private:
    // The X11 service (falling back to procfs); defined by the X11 layer.
    static Workspace *makeSystemWorkspace();
};
