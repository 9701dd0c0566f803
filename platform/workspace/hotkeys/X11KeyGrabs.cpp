// SPDX-License-Identifier: MIT
#include "workspace/hotkeys/X11KeyGrabs.h"

#include "workspace/WorkspaceLogging.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

constexpr int32_t kCommandMask = 0x100;
constexpr int32_t kShiftMask = 0x200;
constexpr int32_t kOptionMask = 0x800;
constexpr int32_t kControlMask = 0x1000;

constexpr xcb_keysym_t kNumLockSym = 0xff7f;
constexpr xcb_keysym_t kScrollLockSym = 0xff14;
constexpr xcb_keysym_t kSuperLSym = 0xffeb;
constexpr xcb_keysym_t kSuperRSym = 0xffec;
constexpr xcb_keysym_t kAltLSym = 0xffe9;
constexpr xcb_keysym_t kAltRSym = 0xffea;
constexpr xcb_keysym_t kMetaLSym = 0xffe7;
constexpr xcb_keysym_t kMetaRSym = 0xffe8;

// The XKB event codes (the second byte of an XKB event) after which the
// keyboard's keycodes or modifiers may have moved.
constexpr uint8_t kXkbNewKeyboardNotify = 0;
constexpr uint8_t kXkbMapNotify = 1;

// The toolkit's own connection, and only that of its X11 platform: the
// offscreen platform offers the same interface and would open one to the
// user's $DISPLAY.
xcb_connection_t *toolkitConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    return c && !xcb_connection_has_error(c) ? c : nullptr;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    if (!c)
        return xcb_window_t(XCB_WINDOW_NONE);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Every combination of the lock bits in `locks`, none included.
std::vector<uint16_t> lockVariants(uint16_t locks)
{
    std::vector<uint16_t> out;
    for (uint16_t s = locks;; s = uint16_t((s - 1) & locks)) {
        out.push_back(s);
        if (s == 0)
            break;
    }
    return out;
}

uint16_t lowestBit(uint16_t mask)
{
    return uint16_t(mask & -mask);
}

} // namespace

X11KeyGrabs::X11KeyGrabs(QObject *parent) : QObject(parent)
{
    xcb_connection_t *c = toolkitConnection();
    if (!c)
        return;
    static const char kXkb[] = "XKEYBOARD";
    xcb_query_extension_reply_t *xkb = xcb_query_extension_reply(
        c, xcb_query_extension(c, uint16_t(std::strlen(kXkb)), kXkb), nullptr);
    if (xkb) {
        if (xkb->present)
            xkbFirstEvent_ = xkb->first_event;
        std::free(xkb);
    }
    readModifierMap();
    qGuiApp->installNativeEventFilter(this);
    // A grab outlives nothing of ours: at exit the keys go back to the
    // other clients before the connection closes.
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, &X11KeyGrabs::ungrabAll);
}

X11KeyGrabs::~X11KeyGrabs()
{
    ungrabAll();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11KeyGrabs::available()
{
    return toolkitConnection() != nullptr;
}

uint16_t X11KeyGrabs::x11Modifiers(int32_t modifiers) const
{
    uint16_t mods = 0;
    if (modifiers & kCommandMask)
        mods |= superMask_;
    if (modifiers & kOptionMask)
        mods |= altMask_;
    if (modifiers & kControlMask)
        mods |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kShiftMask)
        mods |= XCB_MOD_MASK_SHIFT;
    return mods;
}

bool X11KeyGrabs::grab(uint32_t id, int keyCode, int32_t modifiers)
{
    ungrab(id);
    // X11 keycodes run from 8 to 255.
    if (id == 0 || keyCode < 8 || keyCode > 255 || !toolkitConnection())
        return false;
    Grab g;
    g.keyCode = uint8_t(keyCode);
    g.modifiers = modifiers;
    g.mods = x11Modifiers(modifiers);
    g.locks = lockMasks_;
    if (!grabOnServer(g))
        return false;
    grabs_.insert(id, g);
    return true;
}

void X11KeyGrabs::ungrab(uint32_t id)
{
    const auto it = grabs_.find(id);
    if (it == grabs_.end())
        return;
    ungrabOnServer(*it);
    grabs_.erase(it);
}

void X11KeyGrabs::ungrabAll()
{
    for (const Grab &g : std::as_const(grabs_))
        ungrabOnServer(g);
    grabs_.clear();
}

bool X11KeyGrabs::grabOnServer(const Grab &g)
{
    xcb_connection_t *c = toolkitConnection();
    if (!c)
        return false;
    const xcb_window_t root = rootOf(c);
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t locks : lockVariants(g.locks))
        // owner_events off: while one of our own windows has the focus the
        // server would report the key's release to that window instead of
        // the root, the release would be missed, and the next press taken
        // for a repeat.
        cookies.push_back(xcb_grab_key_checked(c, 0, root, uint16_t(g.mods | locks), g.keyCode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = true;
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            ok = false; // BadAccess: another client holds this variant
            std::free(error);
        }
    }
    // Ungrabbing touches only our own grabs, so the variants the other
    // client holds stay its own.
    if (!ok)
        ungrabOnServer(g);
    return ok;
}

void X11KeyGrabs::ungrabOnServer(const Grab &g)
{
    xcb_connection_t *c = toolkitConnection();
    if (!c)
        return;
    const xcb_window_t root = rootOf(c);
    for (uint16_t locks : lockVariants(g.locks))
        xcb_ungrab_key(c, g.keyCode, root, uint16_t(g.mods | locks));
    xcb_flush(c);
}

void X11KeyGrabs::readModifierMap()
{
    // What nearly every keymap says, kept where this one does not.
    lockMasks_ = XCB_MOD_MASK_LOCK;
    superMask_ = XCB_MOD_MASK_4;
    altMask_ = XCB_MOD_MASK_1;
    xcb_connection_t *c = toolkitConnection();
    if (!c)
        return;
    xcb_get_modifier_mapping_reply_t *map =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    xcb_key_symbols_t *syms = xcb_key_symbols_alloc(c);
    if (map && syms) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map);
        const int perModifier = map->keycodes_per_modifier;
        // The modifiers among Mod1..Mod5 that a key carrying `sym` sets.
        // Rows 0-2 are Shift, Lock and Control, fixed; which of the five
        // others a key sits on depends on the keymap.
        const auto modsOf = [&](xcb_keysym_t sym) {
            uint16_t mods = 0;
            xcb_keycode_t *symCodes = xcb_key_symbols_get_keycode(syms, sym);
            if (!symCodes)
                return mods;
            for (int mod = 3; mod < 8; ++mod) {
                for (int k = 0; k < perModifier; ++k) {
                    const xcb_keycode_t code = codes[mod * perModifier + k];
                    for (const xcb_keycode_t *s = symCodes; code && *s != XCB_NO_SYMBOL; ++s) {
                        if (*s == code)
                            mods |= uint16_t(1u << mod);
                    }
                }
            }
            std::free(symCodes);
            return mods;
        };
        lockMasks_ = uint16_t(lockMasks_ | modsOf(kNumLockSym) | modsOf(kScrollLockSym));
        const auto firstOf = [&](std::initializer_list<xcb_keysym_t> candidates) {
            for (xcb_keysym_t sym : candidates) {
                if (const uint16_t mods = uint16_t(modsOf(sym) & ~lockMasks_))
                    return lowestBit(mods);
            }
            return uint16_t(0);
        };
        if (const uint16_t super = firstOf({kSuperLSym, kSuperRSym}))
            superMask_ = super;
        // Some layouts put Meta on the Alt keys.
        if (const uint16_t alt = firstOf({kAltLSym, kAltRSym, kMetaLSym, kMetaRSym}))
            altMask_ = alt;
    }
    if (syms)
        xcb_key_symbols_free(syms);
    std::free(map);
}

void X11KeyGrabs::regrabAll()
{
    regrabQueued_ = false;
    xcb_connection_t *c = toolkitConnection();
    readModifierMap();
    // Super, Alt and the locks may have moved to other modifiers. The new
    // variants are taken before the old ones are let go, so a key pressed
    // meanwhile is never without a grab.
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
        const Grab old = *it;
        it->mods = x11Modifiers(it->modifiers);
        it->locks = lockMasks_;
        it->down = false;
        it->released = false;
        if (!grabOnServer(*it))
            qCWarning(lcWorkspace) << "the key" << it->keyCode
                                   << "could not be grabbed again after the keymap changed";
        if (!c || (old.mods == it->mods && old.locks == it->locks))
            continue;
        std::vector<uint16_t> now;
        for (uint16_t locks : lockVariants(it->locks))
            now.push_back(uint16_t(it->mods | locks));
        for (uint16_t locks : lockVariants(old.locks)) {
            const uint16_t was = uint16_t(old.mods | locks);
            if (std::find(now.begin(), now.end(), was) == now.end())
                xcb_ungrab_key(c, it->keyCode, rootOf(c), was);
        }
    }
    if (c)
        xcb_flush(c);
    emit mappingChanged();
}

bool X11KeyGrabs::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const uint8_t type = event->response_type & 0x7f;

    const bool mapping = (type == XCB_MAPPING_NOTIFY &&
                          reinterpret_cast<const xcb_mapping_notify_event_t *>(event)->request !=
                              XCB_MAPPING_POINTER) ||
                         (xkbFirstEvent_ && type == xkbFirstEvent_ &&
                          (event->pad0 == kXkbNewKeyboardNotify || event->pad0 == kXkbMapNotify));
    if (mapping) {
        // One keymap change arrives as several events: take the grabs
        // again once, after the toolkit has seen them all.
        if (!regrabQueued_ && !grabs_.isEmpty()) {
            regrabQueued_ = true;
            QTimer::singleShot(0, this, &X11KeyGrabs::regrabAll);
        }
        return false;
    }

    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (grabs_.isEmpty() || key->event != rootOf(toolkitConnection()))
        return false;
    const uint16_t mods = uint16_t(key->state & 0xff & ~lockMasks_);
    bool handled = false;
    std::vector<uint32_t> fired;
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
        Grab &g = *it;
        if (g.keyCode != key->detail)
            continue;
        if (type == XCB_KEY_RELEASE) {
            // The modifiers may already be up; the key's own release ends
            // the press whatever they are.
            if (g.down) {
                g.down = false;
                g.released = true;
                g.releaseTime = key->time;
                handled = true;
            }
            continue;
        }
        if (g.mods != mods)
            continue;
        handled = true;
        // Auto-repeat: a press while down (detectable auto-repeat), or a
        // release and press with one time stamp (the classic repeat pair).
        const bool repeat = g.down || (g.released && g.releaseTime == key->time);
        g.down = true;
        g.released = false;
        if (!repeat)
            fired.push_back(it.key());
    }
    // After the loop: a receiver may change the grabs.
    for (uint32_t id : fired)
        emit pressed(id);
    return handled;
}
