// SPDX-License-Identifier: MIT
#include "Tray/MarvaneTrayIcon.h"

#include "Globals.h"
#include "OrbCode/OrbNamedImage.h"
#include "ProcessWindow/GUIController.h"
#include "ProcessWindow/ProcessTableModel.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "ProcessWindow/RuleRowLook.h"
#include "Rules/AutomaticRules.h"
#include "foundation/NSLog.h"
#include "foundation/UserDefaults.h"

#include <QSystemTrayIcon>
#include <QTimer>

const QString key_ShowTrayIcon = QStringLiteral("ShowTrayIcon");

namespace {
MarvaneTrayIcon *sharedInstance = nullptr;
bool saidNoTray = false;

QIcon trayPicture(bool frozen)
{
    return OrbNamedImage::iconNamed(frozen ? QStringLiteral("marvaneFrozen")
                                           : QStringLiteral("marvane"));
}
} // namespace

MarvaneTrayIcon *MarvaneTrayIcon::init(GUIController *shell, ProcessWindowCtrl *controller)
{
    if (!sharedInstance)
        sharedInstance = new MarvaneTrayIcon(shell, controller);
    return sharedInstance;
}

MarvaneTrayIcon *MarvaneTrayIcon::sharedTrayIcon()
{
    return sharedInstance;
}

MarvaneTrayIcon::MarvaneTrayIcon(GUIController *shell, ProcessWindowCtrl *controller)
    : shell_(shell), controller_(controller)
{
    if (controller) {
        // Stop, resume, kill, applications coming and going and every
        // display tick all end in the table's model: one place to listen.
        if (ProcessTableModel *model = controller->tableModel()) {
            connect(model, &QAbstractItemModel::modelReset, this, &MarvaneTrayIcon::scheduleUpdate);
            // Every reload, not only those that changed a cell's picture:
            // the count follows the stopped set, which a reload may change
            // with nothing new to draw.
            connect(model, &ProcessTableModel::valuesReloaded, this,
                    &MarvaneTrayIcon::scheduleUpdate);
            connect(model, &QAbstractItemModel::layoutChanged, this,
                    &MarvaneTrayIcon::scheduleUpdate);
            connect(model, &QAbstractItemModel::rowsInserted, this,
                    &MarvaneTrayIcon::scheduleUpdate);
            connect(model, &QAbstractItemModel::rowsRemoved, this,
                    &MarvaneTrayIcon::scheduleUpdate);
        }
    }
    // A rule freezes and resumes without the table being asked.
    connect(&RuleEngine::shared(), &RuleEngine::statusChanged, this,
            &MarvaneTrayIcon::scheduleUpdate);
    frozen_ = frozenApplicationCount(controller);
    frozenByRules_ = frozenByRulesCount(controller);
    apply(storedShowTrayIcon());
}

MarvaneTrayIcon::~MarvaneTrayIcon()
{
    if (sharedInstance == this)
        sharedInstance = nullptr;
    delete tray_;
}

bool MarvaneTrayIcon::storedShowTrayIcon()
{
    const QVariant stored = MarvaneDefaults().objectForKey(key_ShowTrayIcon);
    if (stored.isValid())
        return MarvaneDefaults().boolForKey(key_ShowTrayIcon);
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (!available && !saidNoTray) {
        saidNoTray = true;
        NSLogString(QStringLiteral("No system tray on this desktop: the tray icon stays off (set "
                                   "ShowTrayIcon=true to show it anyway)"));
    }
    return available;
}

int MarvaneTrayIcon::frozenApplicationCount(const ProcessWindowCtrl *controller)
{
    if (!controller)
        return 0;
    // The rows the window shows with its stop picture: a pid leaves the
    // stopped set only when resumed, so a frozen application that ended
    // since must not count.
    const QSet<int> &stopped = controller->stoppedProcess();
    int frozen = 0;
    for (const ProcessRow &row : controller->visibleProcessArray())
        if (stopped.contains(row.processIdentifier()) &&
            !RuleRowLook::isFrozenByRule(row.processIdentifier()))
            ++frozen;
    return frozen;
}

int MarvaneTrayIcon::frozenByRulesCount(const ProcessWindowCtrl *controller)
{
    if (!controller)
        return 0;
    int frozen = 0;
    for (const ProcessRow &row : controller->visibleProcessArray())
        if (RuleRowLook::isFrozenByRule(row.processIdentifier()))
            ++frozen;
    return frozen;
}

QString MarvaneTrayIcon::toolTipForFrozenCount(int frozen, int frozenByRules)
{
    if (frozenByRules <= 0)
        return toolTipForFrozenCount(frozen);
    const QString byRules = frozenByRules == 1
                                ? QStringLiteral("1 frozen by a rule")
                                : QStringLiteral("%1 frozen by rules").arg(frozenByRules);
    if (frozen <= 0)
        return QStringLiteral("Marvane: ") + byRules;
    return toolTipForFrozenCount(frozen) + QStringLiteral(", ") + byRules;
}

QString MarvaneTrayIcon::toolTipForFrozenCount(int frozen)
{
    if (frozen <= 0)
        return QStringLiteral("Marvane");
    if (frozen == 1)
        return QStringLiteral("Marvane: 1 application frozen");
    return QStringLiteral("Marvane: %1 applications frozen").arg(frozen);
}

void MarvaneTrayIcon::resetForTesting()
{
    saidNoTray = false;
}

bool MarvaneTrayIcon::isShown() const
{
    return tray_ && tray_->isVisible();
}

void MarvaneTrayIcon::setTrayIconShown(bool shown)
{
    MarvaneDefaults().setBool(shown, key_ShowTrayIcon);
    apply(shown);
}

void MarvaneTrayIcon::apply(bool shown)
{
    if (!shown) {
        if (tray_)
            tray_->hide();
        return;
    }
    if (!tray_) {
        tray_ = new QSystemTrayIcon;
        tray_->setIcon(trayPicture(showsFrozenIcon()));
        tray_->setToolTip(toolTipForFrozenCount(frozen_, frozenByRules_));
        if (shell_)
            tray_->setContextMenu(shell_->applicationMenu());
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { activated(int(reason)); });
    }
    tray_->show();
}

void MarvaneTrayIcon::scheduleUpdate()
{
    // A display tick changes every cell at once: one count per turn of the
    // event loop is enough.
    if (updatePending_)
        return;
    updatePending_ = true;
    QTimer::singleShot(0, this, [this] {
        updatePending_ = false;
        updateFrozenState();
    });
}

void MarvaneTrayIcon::updateFrozenState()
{
    const int frozen = frozenApplicationCount(controller_);
    const int byRules = frozenByRulesCount(controller_);
    if (frozen == frozen_ && byRules == frozenByRules_)
        return;
    const bool wasIce = showsFrozenIcon();
    frozen_ = frozen;
    frozenByRules_ = byRules;
    const bool iconChanges = wasIce != showsFrozenIcon();
    if (!tray_)
        return;
    tray_->setToolTip(toolTipForFrozenCount(frozen_, frozenByRules_));
    if (iconChanges)
        tray_->setIcon(trayPicture(showsFrozenIcon()));
}

void MarvaneTrayIcon::activated(int reason)
{
    // A left click; the menu opens by itself on a right one, and a double
    // click has already toggled once with its first click.
    if (reason != QSystemTrayIcon::Trigger || !shell_)
        return;
    shell_->smallWindowAct(static_cast<QObject *>(nullptr));
}
