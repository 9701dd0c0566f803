// SPDX-License-Identifier: MIT
#pragma once

#include "workspace/hotkeys/GlobalShortcutsPortal.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

// The desktop portal's GlobalShortcuts interface on a test's own bus.
// Answers CreateSession and BindShortcuts as the portal does (a Request
// path at once, its Response signal after), takes a session's Close, and
// notes what it was sent. It answers from a thread of its own, as the real
// portal answers from its own process: the client asks some questions
// blocking the main thread.
//
// Its mode says which back end it plays: one that takes the shortcuts given
// to BindShortcuts (GNOME 46 and later), one that takes only those in
// CreateSession's options and ignores BindShortcuts' list (KDE Plasma
// 5.27), or a portal that lists the interface but has no back end for it
// and answers CreateSession with code 2.
class FakePortal : public QDBusVirtualObject
{
public:
    enum class Mode { BindsFromBindShortcuts, BindsFromCreateSession, GivesNoSession };

    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kShortcuts =
        QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    explicit FakePortal(const QDBusConnection &bus, Mode mode = Mode::BindsFromBindShortcuts);
    ~FakePortal() override;
    FakePortal(const FakePortal &) = delete;
    FakePortal &operator=(const FakePortal &) = delete;

    struct Bind {
        QString session;
        QList<GlobalShortcutsPortal::Shortcut> shortcuts;
        QString parentWindow;
    };
    // What it was sent, copied under the lock.
    QVariantMap sessionOptions() const
    {
        QMutexLocker lock(&mutex_);
        return sessionOptions_;
    }
    QString session() const
    {
        QMutexLocker lock(&mutex_);
        return session_;
    }
    QList<Bind> binds() const
    {
        QMutexLocker lock(&mutex_);
        return binds_;
    }
    QStringList sessions() const
    {
        QMutexLocker lock(&mutex_);
        return sessions_;
    }
    QStringList closed() const
    {
        QMutexLocker lock(&mutex_);
        return closed_;
    }
    // What the desktop took from the last session, as its mode reads the
    // calls: nothing for a session whose shortcuts it ignored.
    QList<GlobalShortcutsPortal::Shortcut> held() const
    {
        QMutexLocker lock(&mutex_);
        return held_;
    }

    // Registers the portal's service and path (sessions are objects below it).
    bool start();
    // Sends Activated for `id` on the last session made.
    void activate(const QString &id);
    // `id` as the last BindShortcuts named it; empty when it did not.
    GlobalShortcutsPortal::Shortcut lastShortcut(const QString &id) const;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QDBusConnection bus_;
    const Mode mode_;
    QThread thread_;
    mutable QMutex mutex_;
    QVariantMap sessionOptions_;
    QString session_;
    QList<Bind> binds_;
    QList<GlobalShortcutsPortal::Shortcut> held_;
    QStringList sessions_, closed_;
};
