// SPDX-License-Identifier: MIT
#include "workspace/wayland/WaylandClients.h"

#include "workspace/WorkspaceLogging.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Socket states as the kernel numbers them for AF_UNIX too.
constexpr uint8_t kEstablished = 1;
constexpr uint8_t kListen = 10;
// How long an inode nobody could be found holding is left alone.
constexpr qint64 kUnresolvedRetryMs = 30000;

// Sizes on the wire, which parseDump() counts its offsets from: the length is at byte 0 of a
// message and the type at byte 4, so the body starts at 16 and the attributes at 32.
constexpr qsizetype kHeaderSize = 16;  // struct nlmsghdr
constexpr qsizetype kMessageSize = 16; // struct unix_diag_msg
constexpr qsizetype kAttrHeader = 4;   // struct rtattr

// Netlink pads messages and attributes to 4 bytes, but their length fields leave out the padding.
// A length of 5 advances by 8, a length of 8 by 8.
qsizetype align4(qsizetype n)
{
    return (n + 3) & ~qsizetype(3);
}

// Copies instead of casting the pointer, since `at` need not be aligned for T. There is no bounds
// check here: the caller must know that `at + sizeof(T)` lies within `bytes`.
template <typename T> T readAt(QByteArrayView bytes, qsizetype at)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// "socket:[12345]" -> 12345; 0 for anything else.
uint32_t socketInodeOfLink(const char *link, ssize_t n)
{
    constexpr char prefix[] = "socket:[";
    constexpr ssize_t prefixLength = sizeof prefix - 1;
    // readlink() writes no terminating zero, so `n` alone bounds the text. The prefix is 8
    // characters long, so "socket:[]" (9) is turned down and "socket:[1]" (10) is the shortest
    // that passes.
    if (n <= prefixLength + 1 || std::memcmp(link, prefix, size_t(prefixLength)) != 0 ||
        link[n - 1] != ']')
        return 0;
    uint64_t v = 0;
    for (ssize_t i = prefixLength; i < n - 1; ++i) {
        if (link[i] < '0' || link[i] > '9')
            return 0;
        v = v * 10 + uint64_t(link[i] - '0');
        // Checked after each digit, so `v` is at most UINT32_MAX before the next multiplication
        // and the 64-bit value cannot wrap. "socket:[4294967296]" gives 0.
        if (v > UINT32_MAX)
            return 0;
    }
    return uint32_t(v);
}

} // namespace

QString WaylandClients::sessionSocketPath()
{
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        return {};
    if (display.startsWith(u'/'))
        return display;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    // cleanPath() folds a doubled slash when the runtime folder is given with a trailing one:
    // "/run/user/1000/" and "wayland-0" give "/run/user/1000/wayland-0".
    return QDir::cleanPath(runtime + u'/' + display);
}

WaylandClients::WaylandClients(const QString &socketPath, const QString &procRoot)
    : socketPath_(socketPath), procRoot_(procRoot)
{
    // The times in unresolved_ are milliseconds on this clock, so it has to run before the first
    // scan().
    clock_.start();
}

WaylandClients::~WaylandClients()
{
    if (netlink_ >= 0)
        ::close(netlink_);
}

int WaylandClients::parseDump(QByteArrayView bytes, QList<UnixSocket> &out)
{
    qsizetype at = 0;
    // Padding after the last message can carry `at` up to 3 bytes past the end. The sizes are
    // signed, so the difference turns negative and the loop ends.
    while (bytes.size() - at >= kHeaderSize) {
        const auto length = qsizetype(readAt<uint32_t>(bytes, at));
        const auto type = readAt<uint16_t>(bytes, at + 4);
        // The lower bound also keeps the loop moving: a length of 0 would leave `at` where it is
        // for ever.
        if (length < kHeaderSize || length > bytes.size() - at)
            return 0; // cut short: nothing more can be trusted in this datagram
        if (type == NLMSG_DONE)
            return 1;
        if (type == NLMSG_ERROR)
            return -1;
        // Messages of another type, or too short for the fixed part, are stepped over by their
        // length.
        if (type == SOCK_DIAG_BY_FAMILY && length >= kHeaderSize + kMessageSize) {
            const qsizetype body = at + kHeaderSize;
            UnixSocket s;
            s.type = readAt<uint8_t>(bytes, body + 1);
            s.state = readAt<uint8_t>(bytes, body + 2);
            s.inode = readAt<uint32_t>(bytes, body + 4);
            qsizetype attr = body + kMessageSize;
            const qsizetype end = at + length;
            while (end - attr >= kAttrHeader) {
                const auto attrLength = qsizetype(readAt<uint16_t>(bytes, attr));
                const auto attrType = readAt<uint16_t>(bytes, attr + 2);
                // A bad attribute ends the attributes of this socket only. The socket is still
                // appended with what was read so far, and the next message is found from the outer
                // length.
                if (attrLength < kAttrHeader || attrLength > end - attr)
                    break;
                const qsizetype payload = attrLength - kAttrHeader;
                if (attrType == UNIX_DIAG_VFS && payload >= 8) {
                    s.hasFile = true;
                    s.fileInode = readAt<uint32_t>(bytes, attr + kAttrHeader);
                    s.fileDevice = readAt<uint32_t>(bytes, attr + kAttrHeader + 4);
                } else if (attrType == UNIX_DIAG_PEER && payload >= 4) {
                    s.peer = readAt<uint32_t>(bytes, attr + kAttrHeader);
                }
                attr += align4(attrLength);
            }
            out.append(s);
        }
        at += align4(length);
    }
    return 0;
}

// Sends one request and reads datagrams until parseDump() reports the end. The netlink socket
// stays open between calls. On false, failure_ holds the reason and `out` may hold part of a dump,
// which scan() discards.
bool WaylandClients::dump(QList<UnixSocket> &out)
{
    if (netlink_ < 0) {
        netlink_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (netlink_ < 0) {
            failure_ = QStringLiteral("no sock_diag netlink socket: %1")
                           .arg(QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        // A kernel that never answers must not hold the main loop.
        const timeval timeout{1, 0};
        ::setsockopt(netlink_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    // The struct is zeroed above, so the request fields not set here go out as 0. NLM_F_DUMP asks
    // for all matching sockets instead of a single one.
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // parseDump() does not compare sequence numbers, so a request must start on a socket with no
    // old replies waiting. Each failure from here on therefore closes the socket, and the next
    // call opens a new one.
    message.header.nlmsg_seq = ++sequence_;
    message.request.sdiag_family = AF_UNIX;
    // A bit mask indexed by state: bits 1 and 10 give 0x402.
    message.request.udiag_states = (1u << kEstablished) | (1u << kListen);
    message.request.udiag_show = UDIAG_SHOW_VFS | UDIAG_SHOW_PEER;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink_, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof kernel) < 0) {
        // The text is built before close(), which may overwrite errno.
        failure_ = QStringLiteral("the sock_diag request failed: %1")
                       .arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(netlink_);
        netlink_ = -1;
        return false;
    }
    static thread_local QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::recv(netlink_, buffer.data(), size_t(buffer.size()), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A kernel silent for the one second of SO_RCVTIMEO ends up here with EAGAIN. A result of
        // 0 sets no errno, so EPROTO stands in for it.
        if (n <= 0) {
            failure_ = QStringLiteral("the sock_diag dump did not end: %1")
                           .arg(QString::fromLocal8Bit(strerror(n < 0 ? errno : EPROTO)));
            // Whatever is left of this dump must not be taken for the next.
            ::close(netlink_);
            netlink_ = -1;
            return false;
        }
        const int state = parseDump(QByteArrayView(buffer.constData(), n), out);
        if (state == 1)
            return true;
        if (state < 0) {
            failure_ = QStringLiteral("the kernel refused the sock_diag dump");
            ::close(netlink_);
            netlink_ = -1;
            return false;
        }
    }
}

// Comparing the inode, not just the existence of the descriptor, catches a pid or descriptor
// number that has been reused since. When the process is gone, readlink() fails and the answer is
// false.
bool WaylandClients::stillHolds(const Holder &h, uint32_t inode) const
{
    const QByteArray path = QFile::encodeName(procRoot_) + '/' + QByteArray::number(h.pid) +
                            "/fd/" + QByteArray::number(h.fd);
    char link[64];
    const ssize_t n = ::readlink(path.constData(), link, sizeof link);
    return n > 0 && socketInodeOfLink(link, n) == inode;
}

// On return `wanted` holds what was not found, in no particular order. If the proc folder cannot
// be opened it stays as it was, so scan() counts all of it as unresolved.
void WaylandClients::search(QHash<uint32_t, Holder> &found, QList<uint32_t> &wanted) const
{
    if (wanted.isEmpty())
        return;
    const QByteArray root = QFile::encodeName(procRoot_);
    DIR *proc = ::opendir(root.constData());
    if (!proc)
        return;
    QList<int> pids;
    while (dirent *e = ::readdir(proc)) {
        const char *n = e->d_name;
        if (*n < '1' || *n > '9')
            continue;
        char *end = nullptr;
        const long pid = std::strtol(n, &end, 10);
        if (*end == '\0' && pid > 0 && pid < INT32_MAX)
            pids.append(int(pid));
    }
    ::closedir(proc);
    // A client we have not seen yet is most likely a process that started
    // lately: newest first, until every wanted inode is found.
    std::sort(pids.begin(), pids.end(), std::greater<int>());
    QSet<uint32_t> open(wanted.cbegin(), wanted.cend());
    for (int pid : std::as_const(pids)) {
        const QByteArray fdDir = root + '/' + QByteArray::number(pid) + "/fd";
        // Another user's descriptors are not readable: skipped right here.
        const int dirFd = ::open(fdDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            continue;
        // On success the DIR owns dirFd and closedir() closes it; only when fdopendir() fails must
        // it be closed by hand. readlinkat() needs it open until the loop is done.
        DIR *fds = ::fdopendir(dirFd);
        if (!fds) {
            ::close(dirFd);
            continue;
        }
        while (dirent *e = ::readdir(fds)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9')
                continue;
            char link[64];
            const ssize_t n = ::readlinkat(dirFd, e->d_name, link, sizeof link);
            const uint32_t inode = n > 0 ? socketInodeOfLink(link, n) : 0;
            // remove() succeeds once per inode, so a socket shared by several processes is
            // credited to the first one met, the one with the highest pid.
            if (inode && open.remove(inode))
                found.insert(inode, Holder{pid, std::atoi(e->d_name)});
        }
        ::closedir(fds);
        if (open.isEmpty())
            break;
    }
    wanted = QList<uint32_t>(open.cbegin(), open.cend());
}

// Picks the sockets bound to this path out of the dump, resolves their peers' inodes to processes
// through holders_ and, for the rest, search(), then builds the result from holders_ alone. Tables
// must be updated before the result is put together.
std::optional<WaylandClients::Scan> WaylandClients::scan()
{
    struct stat st {
    };
    if (socketPath_.isEmpty() || ::stat(QFile::encodeName(socketPath_).constData(), &st) != 0 ||
        !S_ISSOCK(st.st_mode)) {
        failure_ = QStringLiteral("there is no Wayland socket at %1").arg(socketPath_);
        return std::nullopt;
    }
    QList<UnixSocket> sockets;
    if (!dump(sockets))
        return std::nullopt;

    // The kernel reports the file's device in its own dev_t layout
    // (major above bit 20), not in the one stat() answers.
    auto sameFile = [&](const UnixSocket &s) {
        // The dump carries 32 bits of the inode, so st_ino is cut to match. For device 8:1 the
        // kernel's number is 8 * 2^20 + 1 = 8388609, which splits back into 8 and 1.
        return s.hasFile && s.fileInode == uint32_t(st.st_ino) &&
               (s.fileDevice >> 20) == ::major(st.st_dev) &&
               (s.fileDevice & 0xfffffu) == ::minor(st.st_dev);
    };
    uint32_t listening = 0;
    QList<uint32_t> peers;
    for (const UnixSocket &s : std::as_const(sockets)) {
        if (s.type != SOCK_STREAM || !sameFile(s))
            continue;
        if (s.state == kListen)
            listening = s.inode;
        else if (s.state == kEstablished && s.peer != 0 && !peers.contains(s.peer))
            peers.append(s.peer);
    }

    // The lock names the compositor at the cost of one small read; only
    // without it is its listening socket looked for among the descriptors,
    // a search as long as the list of processes started after it.
    const int locker = lockHolder();
    QList<uint32_t> wanted;
    // Both the inodes to resolve now and the ones the tables may keep. The listening socket joins
    // only when no lock holder is known.
    QSet<uint32_t> present(peers.cbegin(), peers.cend());
    if (listening && locker <= 0)
        present.insert(listening);
    for (uint32_t inode : std::as_const(present)) {
        const auto h = holders_.constFind(inode);
        if (h != holders_.constEnd() && stillHolds(*h, inode))
            continue;
        // An inode is in holders_ or in unresolved_, not in both, so one whose holder has just
        // gone is searched for in this same scan. One that failed at 5000 ms is skipped until
        // 35000 ms.
        holders_.remove(inode);
        const auto tried = unresolved_.constFind(inode);
        if (tried != unresolved_.constEnd() && clock_.elapsed() - *tried < kUnresolvedRetryMs)
            continue;
        wanted.append(inode);
    }
    QHash<uint32_t, Holder> found;
    search(found, wanted);
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        holders_.insert(it.key(), it.value());
        unresolved_.remove(it.key());
    }
    for (uint32_t inode : std::as_const(wanted)) {
        qCDebug(lcWorkspace) << "no readable process holds Wayland client socket" << inode;
        unresolved_.insert(inode, clock_.elapsed());
    }
    // Ended connections are forgotten, so the tables stay as small as the
    // client list.
    for (auto it = holders_.begin(); it != holders_.end();)
        it = present.contains(it.key()) ? std::next(it) : holders_.erase(it);
    for (auto it = unresolved_.begin(); it != unresolved_.end();)
        it = present.contains(it.key()) ? std::next(it) : unresolved_.erase(it);

    Scan result;
    result.compositorPid = std::max(locker, 0);
    if (listening && locker <= 0) {
        const auto c = holders_.constFind(listening);
        if (c != holders_.constEnd())
            result.compositorPid = c->pid;
    }
    // A process with several connections is listed once, and the compositor's own connections are
    // left out. Peers without a known holder are missing from the result.
    for (uint32_t inode : std::as_const(peers)) {
        const auto h = holders_.constFind(inode);
        if (h == holders_.constEnd() || h->pid == result.compositorPid ||
            result.pids.contains(h->pid))
            continue;
        result.pids.append(h->pid);
    }
    return result;
}

int WaylandClients::lockHolder() const
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(socketPath_ + QStringLiteral(".lock")).constData(), &st) != 0)
        return 0;
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    QByteArray text;
    char buffer[4096];
    // Files in procfs do not tell their size, so this reads until the end, with a bound on how
    // much is kept.
    while (text.size() < 256 * 1024) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    // "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF", the
    // device in hex; waiters ("1: -> FLOCK ...") hold nothing.
    for (const QByteArray &line : text.split('\n')) {
        // The fields count from 0: "FLOCK" is 1, "WRITE" 3, the pid 4 and the file 5. A waiter has
        // "->" as field 1 and so drops out.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f[1] != "FLOCK" || f[3] != "WRITE")
            continue;
        const QList<QByteArray> file = f[5].split(':');
        bool okMajor = false, okMinor = false, okInode = false, okPid = false;
        // "00:2d:1234" is major 0, minor 45, inode 1234. The ok flags matter because a failed
        // conversion gives 0, which would pass for a real major number of 0.
        if (file.size() == 3 && file[0].toUInt(&okMajor, 16) == ::major(st.st_dev) &&
            file[1].toUInt(&okMinor, 16) == ::minor(st.st_dev) &&
            file[2].toULongLong(&okInode) == quint64(st.st_ino) && okMajor && okMinor && okInode) {
            const int pid = f[4].toInt(&okPid);
            if (okPid && pid > 0)
                return pid;
        }
    }
    return 0;
}
