// SPDX-License-Identifier: MIT
#include "workspace/x11/X11Session.h"

#include "workspace/WorkspaceIcons.h"
#include "workspace/WorkspaceLogging.h"

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QByteArrayView>
#include <QHash>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long one operation may wait for the server in total. A local server
// answers in well under a millisecond; one that takes this long is busy or
// grabbed by another client, and the caller (the main thread, the watchdog)
// must not hang on it.
constexpr int kOperationBudgetMs = 1000;
// The set-up after connecting: without its atoms the session is of no use,
// so it may wait longer.
constexpr int kSetupBudgetMs = 10000;
// How long a call waits for a stalled server that may just have come back.
constexpr int kRecoveryWaitMs = 100;

constexpr uint32_t kIconicState = 3;

QString textOfConnectionError(int code)
{
    switch (code) {
    case XCB_CONN_ERROR:
        return QStringLiteral("the connection to the X server broke");
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return QStringLiteral("an X extension is not supported");
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return QStringLiteral("out of memory talking to the X server");
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return QStringLiteral("an X request was too long");
    case XCB_CONN_CLOSED_PARSE_ERR:
        return QStringLiteral("the display name could not be parsed");
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return QStringLiteral("the display has no such screen");
    default:
        return QStringLiteral("the X server is not available");
    }
}

// Splits WM_CLASS ("instance\0class\0") into its two strings.
void splitWmClass(const char *data, int len, QString &instance, QString &cls)
{
    const char *end = data + len;
    const char *nul = static_cast<const char *>(memchr(data, '\0', size_t(len)));
    const char *instEnd = nul ? nul : end;
    instance = QString::fromLocal8Bit(data, int(instEnd - data));
    if (!nul)
        return;
    const char *c = nul + 1;
    const char *cEnd = static_cast<const char *>(memchr(c, '\0', size_t(end - c)));
    cls = QString::fromLocal8Bit(c, int((cEnd ? cEnd : end) - c));
}

// Whether WM_CLIENT_MACHINE names this machine. A missing or empty name
// is taken for local, as are "localhost" and a name that agrees with ours
// in its first label (one side may carry a domain, the other not).
bool isLocalMachine(QByteArrayView machine, QByteArrayView self)
{
    auto firstLabel = [](QByteArrayView n) {
        const qsizetype dot = n.indexOf('.');
        return (dot < 0 ? n : n.first(dot)).toByteArray().toLower();
    };
    if (machine.isEmpty() || self.isEmpty())
        return true;
    const QByteArray m = firstLabel(machine);
    return m == "localhost" || m == firstLabel(self);
}

QByteArray localHostName()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    return QByteArray(host);
}

uint32_t firstWindowValue(xcb_get_property_reply_t *r)
{
    if (!r || r->format != 32 || xcb_get_property_value_length(r) < 4)
        return 0;
    return *static_cast<uint32_t *>(xcb_get_property_value(r));
}

} // namespace

X11Session::X11Session(const QByteArray &display) : budgetMs_(kSetupBudgetMs)
{
    int screen = 0;
    c_ = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    if (const int err = xcb_connection_has_error(c_)) {
        failure_ = textOfConnectionError(err);
        xcb_disconnect(c_);
        c_ = nullptr;
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(c_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        failure_ = textOfConnectionError(XCB_CONN_CLOSED_INVALID_SCREEN);
        xcb_disconnect(c_);
        c_ = nullptr;
        return;
    }
    root_ = it.data->root;
    alive_ = true;

    static const char *const names[AtomCount] = {
        "_NET_CLIENT_LIST",         "_NET_WM_PID",  "_NET_SUPPORTING_WM_CHECK",
        "_NET_ACTIVE_WINDOW",       "_NET_WM_ICON", "_GTK_APPLICATION_ID",
        "_KDE_NET_WM_DESKTOP_FILE", "WM_STATE",     "WM_CHANGE_STATE"};
    startOp();
    xcb_intern_atom_cookie_t cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(c_, 0, uint16_t(strlen(names[i])), names[i]);
    const xcb_query_extension_reply_t *res = xcb_get_extension_data(c_, &xcb_res_id);
    xcb_res_query_version_cookie_t resVersion{};
    if (res && res->present)
        resVersion = xcb_res_query_version(c_, 1, 2);
    for (int i = 0; i < AtomCount; ++i) {
        auto *r = reply<xcb_intern_atom_reply_t>(cookies[i].sequence);
        atoms_[i] = r ? r->atom : 0;
        free(r);
    }
    if (res && res->present) {
        auto *v = reply<xcb_res_query_version_reply_t>(resVersion.sequence);
        // Client ids (and with them the client pid) came with XRes 1.2.
        hasXRes_ = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
        free(v);
    }
    budgetMs_ = kOperationBudgetMs;
    if (opStalled_) {
        markDead(QStringLiteral("the X server did not answer after connecting"));
        return;
    }
    qCDebug(lcWorkspace) << "X11 connected; X-Resource client ids:" << hasXRes_;
}

X11Session::~X11Session()
{
    if (c_)
        xcb_disconnect(c_);
}

int X11Session::fd() const
{
    return c_ ? xcb_get_file_descriptor(c_) : -1;
}

void X11Session::markDead(const QString &why)
{
    if (!alive_)
        return;
    alive_ = false;
    failure_ = why;
    qCDebug(lcWorkspace) << "X11 connection lost:" << why;
}

void X11Session::markStalled()
{
    opStalled_ = true;
    if (stalled_)
        return;
    stalled_ = true;
    // Answered only once the server has worked through everything we sent
    // before it.
    probe_ = xcb_get_input_focus(c_).sequence;
    xcb_flush(c_);
    qCDebug(lcWorkspace) << "X server slow to answer; keeping the last list until it does";
}

bool X11Session::answersAgain()
{
    if (!alive_)
        return false;
    if (!stalled_)
        return true;
    xcb_flush(c_);
    void *r = nullptr;
    xcb_generic_error_t *e = nullptr;
    const int got = xcb_poll_for_reply(c_, probe_, &r, &e);
    free(r);
    free(e);
    if (const int err = xcb_connection_has_error(c_)) {
        markDead(textOfConnectionError(err));
        return false;
    }
    if (!got)
        return false;
    stalled_ = false;
    qCDebug(lcWorkspace) << "X server answers again";
    return true;
}

bool X11Session::waitForServer(int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (answersAgain())
            return true;
        if (!alive_)
            return false;
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return false;
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR) {
            markDead(QStringLiteral("polling the X connection failed"));
            return false;
        }
    }
}

bool X11Session::startOp()
{
    op_.start();
    opStalled_ = false;
    if (!alive_)
        return false;
    // A server that was stalled has often just come back (a grab released
    // a moment ago): a short wait for its answer keeps this call from being
    // lost, without making every call of a long stall slow.
    if (!waitForServer(kRecoveryWaitMs)) {
        // Sending more would only lengthen the server's queue.
        opStalled_ = alive_;
        return false;
    }
    return true;
}

void X11Session::flush()
{
    if (!alive_)
        return;
    xcb_flush(c_);
    if (const int err = xcb_connection_has_error(c_))
        markDead(textOfConnectionError(err));
}

void *X11Session::waitReply(unsigned sequence)
{
    if (!alive_)
        return nullptr;
    if (opStalled_) {
        // The reply comes late or never; xcb must not keep it for us.
        xcb_discard_reply(c_, sequence);
        return nullptr;
    }
    xcb_flush(c_);
    for (;;) {
        void *r = nullptr;
        xcb_generic_error_t *e = nullptr;
        // Reads what is on the socket without blocking, then looks for it.
        const int got = xcb_poll_for_reply(c_, sequence, &r, &e);
        free(e);
        // A broken connection also "answers", with nothing: check first.
        if (const int err = xcb_connection_has_error(c_)) {
            free(r);
            markDead(textOfConnectionError(err));
            return nullptr;
        }
        if (got)
            return r;
        const qint64 left = budgetMs_ - op_.elapsed();
        if (left <= 0) {
            // Slow is not gone: the connection is still good.
            markStalled();
            xcb_discard_reply(c_, sequence);
            return nullptr;
        }
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n < 0 && errno != EINTR) {
            markDead(QStringLiteral("polling the X connection failed"));
            return nullptr;
        }
    }
}

std::optional<QList<X11Session::ClientWindow>> X11Session::clientWindows()
{
    if (!startOp())
        return std::nullopt;
    const auto checkCookie =
        xcb_get_property(c_, 0, root_, atoms_[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
    const auto listCookie =
        xcb_get_property(c_, 0, root_, atoms_[NetClientList], XCB_ATOM_WINDOW, 0, 1 << 16);
    const auto treeCookie = xcb_query_tree(c_, root_);
    auto *check = reply<xcb_get_property_reply_t>(checkCookie.sequence);
    auto *list = reply<xcb_get_property_reply_t>(listCookie.sequence);
    auto *tree = reply<xcb_query_tree_reply_t>(treeCookie.sequence);

    // A window manager that died leaves its root properties behind; it is
    // alive only while the check window exists and points to itself.
    hasWM_ = false;
    if (const uint32_t w = firstWindowValue(check)) {
        const auto own =
            xcb_get_property(c_, 0, w, atoms_[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
        auto *r = reply<xcb_get_property_reply_t>(own.sequence);
        hasWM_ = firstWindowValue(r) == w;
        free(r);
    }

    QList<uint32_t> ids;
    if (hasWM_ && list && list->format == 32) {
        const auto *v = static_cast<uint32_t *>(xcb_get_property_value(list));
        const int n = xcb_get_property_value_length(list) / 4;
        ids = managedOnly(QList<uint32_t>(v, v + n));
    } else if (tree) {
        const xcb_window_t *ch = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        ids = clientsWithoutWindowManager(QList<uint32_t>(ch, ch + n));
    }
    free(check);
    free(list);
    free(tree);
    if (!alive_ || opStalled_)
        return std::nullopt;

    QList<ClientWindow> windows;
    windows.reserve(ids.size());
    for (uint32_t id : ids)
        windows.append(ClientWindow{id, 0, {}, {}, {}});
    fillPidsAndClasses(windows);
    if (!alive_ || opStalled_)
        return std::nullopt;
    return windows;
}

int X11Session::windowManagerPid()
{
    if (!startOp())
        return 0;
    const auto checkCookie =
        xcb_get_property(c_, 0, root_, atoms_[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
    auto *check = reply<xcb_get_property_reply_t>(checkCookie.sequence);
    const uint32_t w = firstWindowValue(check);
    free(check);
    if (!w)
        return 0;
    // Left behind by a manager that died unless it still points to itself.
    const auto own =
        xcb_get_property(c_, 0, w, atoms_[NetSupportingWmCheck], XCB_ATOM_WINDOW, 0, 1);
    auto *r = reply<xcb_get_property_reply_t>(own.sequence);
    const bool live = firstWindowValue(r) == w;
    free(r);
    if (!live)
        return 0;
    QList<ClientWindow> one{ClientWindow{w, 0, {}, {}, {}}};
    fillPidsAndClasses(one);
    return one.first().pid;
}

int X11Session::serverPid() const
{
    const int socket = fd();
    ucred peer{};
    socklen_t len = sizeof peer;
    if (socket < 0 || ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
        return 0;
    return int(peer.pid);
}

QList<X11Session::WindowLook> X11Session::looksOf(const QList<uint32_t> &windows)
{
    QList<xcb_get_window_attributes_cookie_t> attrCookies;
    QList<xcb_get_property_cookie_t> stateCookies;
    for (uint32_t w : windows) {
        attrCookies << xcb_get_window_attributes(c_, w);
        stateCookies << xcb_get_property(c_, 0, w, atoms_[WmState], XCB_GET_PROPERTY_TYPE_ANY, 0,
                                         1);
    }
    QList<WindowLook> looks(windows.size());
    for (qsizetype i = 0; i < windows.size(); ++i) {
        auto *a = reply<xcb_get_window_attributes_reply_t>(attrCookies[i].sequence);
        auto *s = reply<xcb_get_property_reply_t>(stateCookies[i].sequence);
        WindowLook &l = looks[i];
        l.mapped = a && a->map_state != XCB_MAP_STATE_UNMAPPED;
        l.clientLike =
            l.mapped && !a->override_redirect && a->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
        l.hasWmState = s && s->type != XCB_NONE;
        free(a);
        free(s);
    }
    return looks;
}

QList<uint32_t> X11Session::managedOnly(const QList<uint32_t> &listed)
{
    // The manager updates its list a moment after a client went, and the
    // server hands the gone client's ids to the next one that connects: a
    // listed id may by now be some new client's unmapped window, which
    // would put that client in the list. A window the manager manages
    // carries WM_STATE, or is at least mapped.
    const QList<WindowLook> looks = looksOf(listed);
    QList<uint32_t> managed;
    managed.reserve(listed.size());
    for (qsizetype i = 0; i < listed.size(); ++i)
        if (looks[i].hasWmState || looks[i].mapped)
            managed << listed[i];
    return managed;
}

QList<uint32_t> X11Session::clientsWithoutWindowManager(const QList<uint32_t> &children)
{
    // The root's children in stacking order: keep the mapped, managed-style
    // ones (no override-redirect popups, no input-only helpers).
    const QList<WindowLook> looks = looksOf(children);
    QList<uint32_t> clients;
    struct Candidate {
        uint32_t top;
        QList<uint32_t> frontier;
        QList<uint32_t> found;
    };
    QList<Candidate> candidates;
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (!looks[i].clientLike)
            continue;
        if (looks[i].hasWmState)
            clients << children[i];
        else
            candidates.append(Candidate{children[i], {children[i]}, {}});
    }
    // A frame of a non-EWMH window manager holds the client, which carries
    // WM_STATE, a level or two down. Walk at most three levels, one batch of
    // requests per level.
    for (int depth = 0; depth < 3 && alive_ && !opStalled_; ++depth) {
        QList<QPair<int, xcb_query_tree_cookie_t>> trees;
        for (int ci = 0; ci < candidates.size(); ++ci) {
            if (!candidates[ci].found.isEmpty())
                continue;
            for (uint32_t w : candidates[ci].frontier)
                trees.append({ci, xcb_query_tree(c_, w)});
            candidates[ci].frontier.clear();
        }
        if (trees.isEmpty())
            break;
        QList<QPair<int, uint32_t>> next;
        for (const auto &[ci, cookie] : trees) {
            auto *t = reply<xcb_query_tree_reply_t>(cookie.sequence);
            if (t) {
                const xcb_window_t *ch = xcb_query_tree_children(t);
                for (int k = 0; k < xcb_query_tree_children_length(t); ++k)
                    next.append({ci, ch[k]});
            }
            free(t);
        }
        QList<xcb_get_property_cookie_t> cookies;
        for (const auto &[ci, w] : next)
            cookies << xcb_get_property(c_, 0, w, atoms_[WmState], XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
        for (qsizetype k = 0; k < next.size(); ++k) {
            auto *s = reply<xcb_get_property_reply_t>(cookies[k].sequence);
            Candidate &cand = candidates[next[k].first];
            if (s && s->type != XCB_NONE)
                cand.found << next[k].second;
            else
                cand.frontier << next[k].second;
            free(s);
        }
    }
    for (const Candidate &cand : candidates) {
        if (cand.found.isEmpty())
            clients << cand.top; // a bare client straight on the root
        else
            clients << cand.found;
    }
    return clients;
}

void X11Session::fillPidsAndClasses(QList<ClientWindow> &windows)
{
    QList<xcb_get_property_cookie_t> pidCookies, classCookies, machineCookies, gtkCookies,
        kdeCookies;
    QList<xcb_res_query_client_ids_cookie_t> resCookies;
    for (const ClientWindow &w : windows) {
        pidCookies << xcb_get_property(c_, 0, w.window, atoms_[NetWmPid], XCB_ATOM_CARDINAL, 0, 1);
        classCookies << xcb_get_property(c_, 0, w.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0,
                                         256);
        machineCookies << xcb_get_property(c_, 0, w.window, XCB_ATOM_WM_CLIENT_MACHINE,
                                           XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
        gtkCookies << xcb_get_property(c_, 0, w.window, atoms_[GtkApplicationId],
                                       XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
        kdeCookies << xcb_get_property(c_, 0, w.window, atoms_[KdeNetWmDesktopFile],
                                       XCB_GET_PROPERTY_TYPE_ANY, 0, 64);
        if (hasXRes_) {
            xcb_res_client_id_spec_t wanted{w.window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            resCookies << xcb_res_query_client_ids(c_, 1, &wanted);
        }
    }
    auto text = [](xcb_get_property_reply_t *r) {
        if (!r || r->format != 8)
            return QString();
        return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r)),
                                 xcb_get_property_value_length(r))
            .trimmed();
    };
    const QByteArray self = localHostName();
    for (qsizetype i = 0; i < windows.size(); ++i) {
        ClientWindow &w = windows[i];
        auto *p = reply<xcb_get_property_reply_t>(pidCookies[i].sequence);
        auto *c = reply<xcb_get_property_reply_t>(classCookies[i].sequence);
        auto *m = reply<xcb_get_property_reply_t>(machineCookies[i].sequence);
        auto *g = reply<xcb_get_property_reply_t>(gtkCookies[i].sequence);
        auto *k = reply<xcb_get_property_reply_t>(kdeCookies[i].sequence);
        // The server's record of a local connection is the pid in our own
        // pid namespace. _NET_WM_PID is what the client says of itself: in
        // a sandbox or container it is a pid of that namespace (Flatpak
        // mostly writes 2), from another machine one of that machine, and
        // here either names an unrelated process of ours that stop and kill
        // would reach. It stands only where the server has no answer.
        int serverPid = 0;
        if (hasXRes_) {
            if (auto *r = reply<xcb_res_query_client_ids_reply_t>(resCookies[i].sequence)) {
                for (auto it = xcb_res_query_client_ids_ids_iterator(r); it.rem;
                     xcb_res_client_id_value_next(&it)) {
                    // A value begins with the client id it answers for.
                    const auto *id = reinterpret_cast<const xcb_res_client_id_spec_t *>(it.data);
                    if ((id->mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                        it.data->length >= 4) {
                        serverPid = int(*xcb_res_client_id_value_value(it.data));
                        break;
                    }
                }
                free(r);
            }
        }
        const bool local =
            !m || m->format != 8 ||
            isLocalMachine(QByteArrayView(static_cast<const char *>(xcb_get_property_value(m)),
                                          xcb_get_property_value_length(m)),
                           self);
        if (serverPid > 0)
            w.pid = serverPid;
        else if (local && p && p->format == 32 && xcb_get_property_value_length(p) >= 4)
            w.pid = int(*static_cast<uint32_t *>(xcb_get_property_value(p)));
        if (c && c->format == 8)
            splitWmClass(static_cast<const char *>(xcb_get_property_value(c)),
                         xcb_get_property_value_length(c), w.wmInstance, w.wmClass);
        for (QString id : {text(g), text(k)}) {
            if (id.endsWith(QLatin1String(".desktop")))
                id.chop(8);
            if (!id.isEmpty() && !id.contains(u'/') && !w.desktopIds.contains(id))
                w.desktopIds << id;
        }
        free(p);
        free(c);
        free(m);
        free(g);
        free(k);
    }
}

void X11Session::selectRootEvents()
{
    if (!alive_)
        return;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    flush();
}

bool X11Session::drainEvents(bool *activeChanged)
{
    if (activeChanged)
        *activeChanged = false;
    if (!alive_)
        return false;
    bool relevant = false;
    while (xcb_generic_event_t *ev = xcb_poll_for_event(c_)) {
        switch (ev->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            auto *p = reinterpret_cast<xcb_property_notify_event_t *>(ev);
            if (p->window == root_ &&
                (p->atom == atoms_[NetClientList] || p->atom == atoms_[NetSupportingWmCheck]))
                relevant = true;
            if (p->window == root_ && p->atom == atoms_[NetActiveWindow] && activeChanged)
                *activeChanged = true;
            break;
        }
        case XCB_CREATE_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_REPARENT_NOTIFY:
            // Under a window manager these are frames coming and going,
            // which the client list reports too; without one they are the
            // only news. Either way a fresh listing is cheap.
            relevant = true;
            break;
        default:
            break;
        }
        free(ev);
    }
    if (const int err = xcb_connection_has_error(c_))
        markDead(textOfConnectionError(err));
    return relevant;
}

void X11Session::activate(uint32_t window)
{
    if (!alive_)
        return;
    if (hasWM_) {
        xcb_client_message_event_t ev = {};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = atoms_[NetActiveWindow];
        ev.data.data32[0] = 2; // source indication: a pager, acting for the user
        ev.data.data32[1] = XCB_CURRENT_TIME;
        ev.data.data32[2] = 0;
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&ev));
    } else {
        xcb_map_window(c_, window);
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }
    flush();
}

void X11Session::iconify(uint32_t window)
{
    if (!alive_)
        return;
    xcb_client_message_event_t ev = {};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atoms_[WmChangeState];
    ev.data.data32[0] = kIconicState;
    xcb_send_event(c_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
}

void X11Session::deiconify(uint32_t window)
{
    if (!alive_)
        return;
    xcb_map_window(c_, window);
}

uint32_t X11Session::activeWindow()
{
    if (!startOp())
        return 0;
    const auto active =
        xcb_get_property(c_, 0, root_, atoms_[NetActiveWindow], XCB_ATOM_WINDOW, 0, 1);
    const auto focus = xcb_get_input_focus(c_);
    auto *a = reply<xcb_get_property_reply_t>(active.sequence);
    auto *f = reply<xcb_get_input_focus_reply_t>(focus.sequence);
    uint32_t w = firstWindowValue(a);
    if (!w && f && f->focus != root_ && f->focus > XCB_INPUT_FOCUS_POINTER_ROOT)
        w = f->focus;
    free(a);
    free(f);
    return w;
}

QList<QImage> X11Session::netWmIcon(uint32_t window)
{
    if (!startOp())
        return {};
    // Up to 4 MB of pixels: several sizes up to 512x512 fit.
    const auto cookie =
        xcb_get_property(c_, 0, window, atoms_[NetWmIcon], XCB_ATOM_CARDINAL, 0, 1 << 20);
    auto *r = reply<xcb_get_property_reply_t>(cookie.sequence);
    QList<QImage> images;
    if (r && r->format == 32) {
        images = WorkspaceIcons::imagesFromNetWmIcon(
            static_cast<const uint32_t *>(xcb_get_property_value(r)),
            size_t(xcb_get_property_value_length(r)) / 4);
    }
    free(r);
    return images;
}
