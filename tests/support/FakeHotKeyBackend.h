// SPDX-License-Identifier: MIT
#pragma once

#include "AppServices/Hotkeys/HotKeyCenter.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

// Stands in for the system's hot key registration (X11 grabs, the portal):
// keeps what is registered, refuses the combinations another application
// "holds", and presses a registered combination on request. It fails the
// test when the centre registers an id twice or unregisters one it never
// registered. Install it with HotKeyCenter::setBackendForTesting, which
// takes it.
class FakeHotKeyBackend : public HotKeyCenter::Backend
{
public:
    std::map<uint32_t, KeyCombo> registered;
    std::vector<KeyCombo> heldElsewhere;
    // Combinations whose key this system has no way to take.
    std::vector<KeyCombo> cannotTake;
    int registrations = 0;
    // What the centre reports as the way keys are taken.
    HotKeyCenter::Registration where = HotKeyCenter::Registration::X11Grab;

    HotKeyCenter::Registration registration() const override { return where; }

    bool takesKey(const KeyCombo &combo) override
    {
        return std::find(cannotTake.begin(), cannotTake.end(), combo) == cannotTake.end();
    }

    bool registerHotKey(uint32_t id, const QString &, const KeyCombo &combo) override
    {
        ++registrations;
        EXPECT_NE(id, 0u);
        EXPECT_EQ(registered.count(id), 0u) << "registered twice";
        if (std::find(heldElsewhere.begin(), heldElsewhere.end(), combo) != heldElsewhere.end())
            return false;
        registered[id] = combo;
        return true;
    }
    void unregisterHotKey(uint32_t id) override
    {
        EXPECT_EQ(registered.count(id), 1u) << "unregistered what was not registered";
        registered.erase(id);
    }

    std::vector<KeyCombo> combos() const
    {
        std::vector<KeyCombo> out;
        for (const auto &[id, combo] : registered)
            out.push_back(combo);
        return out;
    }
    // The user presses `combo`: what the system would report if it holds it.
    void press(const KeyCombo &combo)
    {
        for (const auto &[id, c] : registered) {
            if (c == combo) {
                pressed(id);
                return;
            }
        }
    }
};
