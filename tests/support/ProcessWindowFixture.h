// SPDX-License-Identifier: MIT
#pragma once
// A process window over a fake workspace whose applications are real
// processes the test starts (sleepers, spinners), so AGProcess reads live
// figures. The window is loaded offscreen; its timers are stopped so only
// the test drives sampling.

#include "Core/AppController.h"
#include "Globals.h"
#include "IBPalette/ImprovedTableView/OrbImprovedTableView.h"
#include "Lib/AGProcess.h"
#include "ProcessWindow/GUIController.h"
#include "ProcessWindow/ProcessTableModel.h"
#include "ProcessWindow/ProcessWindow.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "core/Engine.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "support/FakeWorkspace.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class ProcessWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        Bundle::setMainBundlePath(QStringLiteral(MARVANE_BUNDLE_DIR));
        UserDefaults::resetStandardUserDefaults(scratch.path() + QStringLiteral("/Marvane.conf"));
        AppController::resetForTesting();
        fake.install();
        MarvaneFillGlobals();
        core = &engine;
    }
    void TearDown() override
    {
        ctrl.reset();
        // Windows closed by the test free themselves later: now, while the
        // application still runs, not in its static destructor at exit
        // (where Qt 6.8 no longer has the thread data a window's end needs).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (pid_t p : children)
            killAndReap(p);
        core = nullptr;
        UserDefaults::resetStandardUserDefaults();
        AppController::resetForTesting();
    }

    // The window and its shell controller as start-up leaves them: 500 x 300
    // (above the content's minimum), off screen. Null when the shell could
    // not wake with the window's description.
    GUIController *startShell(ProcessWindow *&window)
    {
        window = new ProcessWindow;
        ctrl.reset(ProcessWindowCtrl::init(window));
        ctrl->window();
        GUIController *shell = GUIController::init(ctrl.get());
        if (shell)
            window->setFrame(QRectF(-4000, -4000, 500, 300), false);
        return shell;
    }

    // A sleeping child listed by the fake workspace under `name`.
    pid_t sleeper(const QString &name)
    {
        const pid_t p = spawnProcess(QStringLiteral("sleep"), {QStringLiteral("60")});
        children.push_back(p);
        fake.addApplication(int(p), QStringLiteral("/usr/bin/") + name.toLower(), name);
        return p;
    }
    // A child that keeps one processor busy.
    pid_t spinner(const QString &name)
    {
        const pid_t p = spawnProcess(QStringLiteral("sh"),
                                     {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        children.push_back(p);
        fake.addApplication(int(p), QStringLiteral("/usr/bin/") + name.toLower(), name);
        return p;
    }

    ProcessWindowCtrl *make(bool loadWindow = true)
    {
        ctrl.reset(ProcessWindowCtrl::init());
        if (loadWindow) {
            ctrl->window();
            ctrl->stopTimers();
        }
        return ctrl.get();
    }

    int rowOf(int pid) const
    {
        const auto &rows = ctrl->visibleProcessArray();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].processIdentifier() == pid)
                return int(i);
        return -1;
    }
    QStringList names() const
    {
        QStringList out;
        for (const ProcessRow &r : ctrl->visibleProcessArray())
            out << r.applicationName();
        return out;
    }
    QVariant cell(int row, const QString &column) const
    {
        return ctrl->tableViewObjectValueForTableColumnRow(ctrl->processTable(), column, row);
    }
    void select(const QList<int> &pids)
    {
        QItemSelectionModel *sm = ctrl->processTable()->selectionModel();
        sm->clearSelection();
        for (int pid : pids) {
            const int row = rowOf(pid);
            ASSERT_GE(row, 0) << pid;
            sm->select(ctrl->tableModel()->index(row, 0),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    ScratchDir scratch;
    FakeWorkspace fake;
    Engine engine;
    std::unique_ptr<ProcessWindowCtrl> ctrl;
    std::vector<pid_t> children;
};
