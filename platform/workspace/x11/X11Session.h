// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

// The workspace's own connection to the X server (never Qt's, so it works
// in the watchdog, which has no GUI at all). Every request is sent first and
// its reply collected after, so a listing costs a handful of round trips
// whatever the number of windows. No call blocks for long. A server that
// does not answer within the budget is stalled, not gone (a grab held by a
// screenshot tool, a busy compositor): the late replies are discarded, one
// cheap probe request tells when it answers again, and until then every
// operation returns at once with nothing. Only a broken connection is dead.
class X11Session
{
public:
    struct ClientWindow {
        uint32_t window = 0;
        // The X-Resource local client pid, else (no answer from the server)
        // _NET_WM_PID of a local client, else 0.
        int pid = 0;
        QString wmInstance, wmClass;
        // Desktop file ids the window names itself by (_GTK_APPLICATION_ID,
        // _KDE_NET_WM_DESKTOP_FILE), without the ".desktop" suffix.
        QStringList desktopIds;
    };

    // `display` as in $DISPLAY; empty uses $DISPLAY.
    explicit X11Session(const QByteArray &display = {});
    ~X11Session();
    X11Session(const X11Session &) = delete;
    X11Session &operator=(const X11Session &) = delete;

    bool alive() const { return alive_; }
    // The last operation ran out of time and the server has not answered
    // the probe since.
    bool stalled() const { return stalled_; }
    // Whether a stalled server has answered again, without waiting.
    bool answersAgain();
    // Waits up to `ms` for a stalled server to answer; true once it does.
    bool waitForServer(int ms);
    // Why the connection failed or ended, for the one log line.
    QString failure() const { return failure_; }
    int fd() const;
    // Whether the last listing found an EWMH window manager.
    bool hasWindowManager() const { return hasWM_; }

    // The top-level client windows: _NET_CLIENT_LIST under an EWMH window
    // manager, else the root's mapped children (or their WM_STATE-carrying
    // descendants). None when the connection failed on the way or the
    // server is stalled (see stalled()).
    std::optional<QList<ClientWindow>> clientWindows();

    // Asks for the root's property and structure events.
    void selectRootEvents();
    // Reads the events that arrived; true when one may change the list.
    // `activeChanged`, when given, tells whether _NET_ACTIVE_WINDOW changed.
    bool drainEvents(bool *activeChanged = nullptr);

    // Brings the window forward: _NET_ACTIVE_WINDOW as a pager would ask
    // (source indication 2); without a window manager map and raise it.
    void activate(uint32_t window);
    // ICCCM iconify request (WM_CHANGE_STATE, IconicState) to the root.
    void iconify(uint32_t window);
    // Maps an iconified client window again: the window manager turns it
    // back to the normal state (a mapped window is left as it is).
    void deiconify(uint32_t window);
    // _NET_ACTIVE_WINDOW, else the input focus; 0 when neither is known.
    uint32_t activeWindow();
    // The window manager's process: the client that owns the live
    // _NET_SUPPORTING_WM_CHECK window, by the server's record (XRes), else
    // by that window's _NET_WM_PID. 0 without an EWMH window manager.
    int windowManagerPid();
    // The X server's process, from the peer credentials of a local
    // connection; 0 over TCP or when the kernel does not tell.
    int serverPid() const;
    // The images of the window's _NET_WM_ICON, largest first.
    QList<QImage> netWmIcon(uint32_t window);
    void flush();

private:
    enum Atom {
        NetClientList,
        NetWmPid,
        NetSupportingWmCheck,
        NetActiveWindow,
        NetWmIcon,
        GtkApplicationId,
        KdeNetWmDesktopFile,
        WmState,
        WmChangeState,
        AtomCount
    };
    void markDead(const QString &why);
    void markStalled();
    // Starts an operation's time budget; false (and the operation returns
    // nothing) when the connection is dead or the server still stalled.
    bool startOp();
    // Waits for one reply within the operation's time budget; answers the
    // reply (malloc'ed, caller frees) or null on an X error or failure.
    void *waitReply(unsigned sequence);
    template <typename R> R *reply(unsigned sequence)
    {
        return static_cast<R *>(waitReply(sequence));
    }
    // What a window list's attributes and WM_STATE say, one batch of
    // requests for them all.
    struct WindowLook {
        bool mapped = false;
        bool clientLike = false; // mapped, not override-redirect, not input-only
        bool hasWmState = false;
    };
    QList<WindowLook> looksOf(const QList<uint32_t> &windows);
    QList<uint32_t> clientsWithoutWindowManager(const QList<uint32_t> &children);
    // The windows of the manager's client list that are still its clients.
    QList<uint32_t> managedOnly(const QList<uint32_t> &listed);
    void fillPidsAndClasses(QList<ClientWindow> &windows);

    xcb_connection_t *c_ = nullptr;
    uint32_t root_ = 0;
    uint32_t atoms_[AtomCount] = {};
    bool alive_ = false;
    bool hasWM_ = false;
    bool hasXRes_ = false;
    bool stalled_ = false;   // waiting for the probe's reply
    bool opStalled_ = false; // the current operation gave up waiting
    unsigned probe_ = 0;     // sequence of the probe request
    int budgetMs_;
    QString failure_;
    QElapsedTimer op_;
};
