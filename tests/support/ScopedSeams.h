// SPDX-License-Identifier: MIT
#pragma once

// Guards over the stand-ins the product lets a test put in place of the
// machine: each one sets its seam for as long as it lives and puts the
// machine's back at scope end. They are the one way tests use these seams,
// as ScopedDataSources is for the task kernel and process table and
// ScopedEnvironment for variables.

#include "AppServices/Hotkeys/HotKeyCenter.h"
#include "Preferences/PreferencesController.h"
#include "ProcessWindow/RuleRowLook.h"
#include "foundation/ScreenGeometry.h"
#include "workspace/hotkeys/X11Keymap.h"

#include <QHash>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A screen of the given work area (y-up) and primary bottom edge instead of
// the display's. use() moves to another screen within the guard's life.
class ScopedScreen
{
public:
    ScopedScreen() = default;
    ScopedScreen(const QRectF &mainScreenFrame, qreal primaryBottom)
    {
        use(mainScreenFrame, primaryBottom);
    }
    ~ScopedScreen() { ScreenGeometry::setOverride(std::nullopt); }
    ScopedScreen(const ScopedScreen &) = delete;
    ScopedScreen &operator=(const ScopedScreen &) = delete;

    void use(const QRectF &mainScreenFrame, qreal primaryBottom)
    {
        ScreenGeometry::setOverride(ScreenGeometry::ScreenOverride{mainScreenFrame, primaryBottom});
    }
};

// A keymap built from layout names ("us", "de,us") instead of the server's.
// use() switches layouts within the guard's life; false when a layout cannot
// be built (the seam then answers no keymap).
class ScopedKeymap
{
public:
    ScopedKeymap() = default;
    explicit ScopedKeymap(const QString &layouts) { ok_ = use(layouts); }
    ~ScopedKeymap() { X11Keymap::setKeymapForTesting({}); }
    ScopedKeymap(const ScopedKeymap &) = delete;
    ScopedKeymap &operator=(const ScopedKeymap &) = delete;

    bool use(const QString &layouts) { return X11Keymap::setKeymapForTesting(layouts); }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// A hot key backend instead of the system's registration; at scope end the
// system's is chosen again at the next registration.
class ScopedHotKeyBackend
{
public:
    explicit ScopedHotKeyBackend(std::unique_ptr<HotKeyCenter::Backend> backend)
    {
        HotKeyCenter::setBackendForTesting(std::move(backend));
    }
    ~ScopedHotKeyBackend() { HotKeyCenter::setBackendForTesting(nullptr); }
    ScopedHotKeyBackend(const ScopedHotKeyBackend &) = delete;
    ScopedHotKeyBackend &operator=(const ScopedHotKeyBackend &) = delete;
};

// Answers whether hot keys are local only (a Wayland session without the
// desktop's global shortcuts) instead of asking the session bus.
class ScopedHotKeysLocalOnly
{
public:
    explicit ScopedHotKeysLocalOnly(std::function<bool()> check)
    {
        PreferencesController::setHotKeysLocalOnlyForTesting(std::move(check));
    }
    ~ScopedHotKeysLocalOnly() { PreferencesController::setHotKeysLocalOnlyForTesting({}); }
    ScopedHotKeysLocalOnly(const ScopedHotKeysLocalOnly &) = delete;
    ScopedHotKeysLocalOnly &operator=(const ScopedHotKeysLocalOnly &) = delete;
};

// Rule statuses by pid instead of the engine's (NoRule for any other pid).
// set() changes one within the guard's life.
class ScopedRuleStatus
{
public:
    ScopedRuleStatus()
    {
        RuleRowLook::setStatusSourceForTesting(
            [this](int pid) { return statuses_.value(pid, RuleStatus{}); });
    }
    ~ScopedRuleStatus() { RuleRowLook::setStatusSourceForTesting({}); }
    ScopedRuleStatus(const ScopedRuleStatus &) = delete;
    ScopedRuleStatus &operator=(const ScopedRuleStatus &) = delete;

    void set(int pid, RuleStatus status) { statuses_.insert(pid, std::move(status)); }

private:
    QHash<int, RuleStatus> statuses_;
};
