// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The processes connected to a Wayland compositor's socket. Wayland gives
// no client a list of the others, but the kernel knows: the compositor's
// accepted sockets carry the listening socket's file, and each one's peer
// is a client's end (the sock_diag netlink dump of AF_UNIX sockets with
// their file and peer, as `ss -xp` shows them). A peer's inode is then
// found among the descriptors in /proc/<pid>/fd.
//
// Finding an unknown inode means reading the descriptors of the user's
// processes, newest first, until every new one is found. Known inodes are
// kept with the pid and descriptor that hold them and checked with one
// readlink per scan, so a scan with nothing new costs one netlink dump and
// one small read per client (bench/workspace_wayland.cpp). Clients whose
// end no readable process holds (another user's, a process that refuses
// to be inspected) are looked for again only every 30 seconds.
//
// Synchronous, no event loop needed; not thread-safe.
class WaylandClients
{
public:
    // One AF_UNIX socket of the dump.
    struct UnixSocket {
        uint32_t inode = 0;
        uint8_t state = 0; // TCP_ESTABLISHED (1), TCP_LISTEN (10) ...
        uint8_t type = 0;  // SOCK_STREAM ...
        bool hasFile = false;
        uint32_t fileInode = 0, fileDevice = 0; // the bound path's file, kernel dev_t
        uint32_t peer = 0;                      // the other end; 0 when none
    };

    struct Scan {
        // The connected processes (one entry per process), in the order of
        // their first connection's inode.
        QList<int> pids;
        // The process that listens on the socket; 0 when it was not found.
        int compositorPid = 0;
    };

    // The socket of the session: $WAYLAND_DISPLAY when it is an absolute
    // path, else $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY; empty when either is
    // missing (no Wayland session).
    static QString sessionSocketPath();

    // `procRoot` is where descriptors are looked up (tests may point it
    // elsewhere; netlink always speaks of the real kernel).
    explicit WaylandClients(const QString &socketPath,
                            const QString &procRoot = QStringLiteral("/proc"));
    ~WaylandClients();
    WaylandClients(const WaylandClients &) = delete;
    WaylandClients &operator=(const WaylandClients &) = delete;

    const QString &socketPath() const { return socketPath_; }

    // Nothing when the socket is gone or the kernel refused the dump; the
    // reason is in failure().
    std::optional<Scan> scan();
    QString failure() const { return failure_; }

    // Appends the sockets of a sock_diag dump reply (any number of netlink
    // messages) to `out`. Answers 1 when the dump's end was seen, 0 when
    // more is to come, -1 on a netlink error message. Messages and
    // attributes that do not fit the bytes given are skipped, never read
    // past.
    static int parseDump(QByteArrayView bytes, QList<UnixSocket> &out);

private:
    struct Holder {
        int pid = 0;
        int fd = -1;
    };
    bool dump(QList<UnixSocket> &out);
    bool stillHolds(const Holder &h, uint32_t inode) const;
    // The process holding the socket's lock file ("<socket>.lock", taken by
    // every compositor built on libwayland-server), from /proc/locks; 0
    // when there is none.
    int lockHolder() const;
    // Finds holders of `wanted` (removing those found); stops once all are.
    void search(QHash<uint32_t, Holder> &found, QList<uint32_t> &wanted) const;

    QString socketPath_;
    QString procRoot_;
    int netlink_ = -1;
    uint32_t sequence_ = 0;
    QString failure_;
    QHash<uint32_t, Holder> holders_;    // inode -> who holds it
    QHash<uint32_t, qint64> unresolved_; // inode -> when it was looked for
    QElapsedTimer clock_;
};
