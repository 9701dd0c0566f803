// SPDX-License-Identifier: MIT
#include "Scripting/MarvaneScriptingService.h"

#include "Lib/AGProcess.h"
#include "ProcessWindow/GUIController.h"
#include "ProcessWindow/ProcessTableModel.h"
#include "ProcessWindow/ProcessWindowCtrl.h"
#include "Rules/AutomaticRules.h"
#include "bsd/ProcTable.h"
#include "bsd/ProcfsProcTable.h"
#include "bsd/sysctl_proc.h"
#include "core/ApplicationFigures.h"
#include "core/CpuLimiter.h"
#include "core/Engine.h"
#include "foundation/NSLog.h"
#include "marvaneadaptor.h"
#include "workspace/Workspace.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcScripting, "marvane.app.scripting", QtInfoMsg)

MarvaneScriptingService::MarvaneScriptingService(ProcessWindowCtrl *controller, QObject *parent)
    : QObject(parent), controller_(controller),
      connection_(QStringLiteral("marvane-scripting-unconnected"))
{
    registerMarvaneScriptingTypes();
    new MarvaneAdaptor(this);
    if (ProcessTableModel *model = controller_ ? controller_->tableModel() : nullptr) {
        // Queued: the controller finishes its rebuild before we look at it.
        connect(model, &QAbstractItemModel::modelReset, this,
                &MarvaneScriptingService::announceChanges, Qt::QueuedConnection);
        // Once per refresh of the values, however many cells changed.
        connect(model, &ProcessTableModel::valuesReloaded, this,
                &MarvaneScriptingService::announceChanges, Qt::QueuedConnection);
    }
    watchWindow();
    if (GUIController *shell = GUIController::sharedGUIController())
        connect(shell, &GUIController::visibilityChanged, this,
                &MarvaneScriptingService::announceVisible, Qt::QueuedConnection);
    // What is on screen now is the base the first signals compare with.
    for (const ProcessRow &row :
         controller_ ? controller_->visibleProcessArray() : std::vector<ProcessRow>()) {
        lastPids_.append(row.processIdentifier());
        lastStates_.append(stateOfProcess(row.processIdentifier()));
    }
    lastVisible_ = isVisible();
}

bool MarvaneScriptingService::registerOn(QDBusConnection connection)
{
    if (!connection.isConnected()) {
        NSLogString(QStringLiteral("no D-Bus session bus (%1); running without the scripting "
                                   "interface")
                        .arg(connection.lastError().message()));
        return false;
    }
    const QString name = QString::fromLatin1(kMarvaneBusName);
    const QString path = QString::fromLatin1(kMarvaneObjectPath);
    if (!connection.registerObject(path, this, QDBusConnection::ExportAdaptors)) {
        NSLogString(QStringLiteral("cannot export %1 on the session bus").arg(path));
        return false;
    }
    // Never queued and never taken over: a second owner would get the calls
    // meant for the Marvane a user sees.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        connection.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        connection.unregisterObject(path);
        NSLogString(QStringLiteral("the bus name %1 belongs to another program; running without "
                                   "the scripting interface")
                        .arg(name));
        return false;
    }
    connection_ = connection;
    registered_ = true;
    qCDebug(lcScripting) << "serving" << name << "at" << path;
    return true;
}

QString MarvaneScriptingService::stateOfProcess(int pid)
{
    // A limit's duty cycle stops and continues the family five times a
    // second: that is a limit, not a state to announce at each refresh.
    if (pid > 0 && CpuLimiter::shared().methodFor(pid) == CpuLimiter::Method::Signals)
        return QStringLiteral("running");
    // Asked for every row at each refresh of the window: the state alone,
    // through the stat file the row's figures hold open where they have one.
    char stat = 0;
    if (pid > 0) {
        if (const auto letter =
                ApplicationFigures::shared().rootState(pid, Engine::freezeChildProcesses()))
            stat = pstatOfStateLetter(*letter);
        else if (!ProcTable::defaultTable()->processStat(pid, &stat))
            stat = 0;
    }
    if (stat == SSTOP)
        return QStringLiteral("stopped");
    // A frozen cgroup leaves its processes asleep in the kernel's eyes.
    if (pid > 0 && Engine::isFrozenThroughCgroup(pid))
        return QStringLiteral("stopped");
    return QStringLiteral("running");
}

// --- the list -------------------------------------------------------------------

bool MarvaneScriptingService::sampleWhileTimersStopped()
{
    // While the window is hidden its timers are stopped and its figures are
    // those of the moment it went (for a row first seen just before, its
    // processes' averages over their lives). A caller is told what the
    // applications do now instead: the share since the previous reading
    // (an earlier call, or the hide) and the memory read now.
    if (controller_->updateCpuUsageTimer())
        return false;
    for (ProcessRow &row : controller_->mutableVisibleProcessArray()) {
        row.sampleCPUUsage();
        row.sampleResidentMemorySize();
    }
    return true;
}

MarvaneApplicationList MarvaneScriptingService::List()
{
    MarvaneApplicationList out;
    if (!controller_)
        return out;
    const bool sampledNow = sampleWhileTimersStopped();
    const std::vector<ProcessRow> &rows = controller_->visibleProcessArray();
    out.reserve(qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const ProcessRow &row = rows[i];
        MarvaneApplication a;
        a.pid = row.processIdentifier();
        a.name = row.applicationName();
        a.state = stateOfProcess(row.effectiveProcessIdentifier());
        // The figure the window shows: the mean of the current window.
        a.processorShare =
            sampledNow ? row.cpuShareSnapshot() : controller_->cpuUsageForAppAtIndex(int(i));
        // The memory figure of the window: the application's, from the
        // last memory sample; an unreadable size reads as 0.
        a.residentBytes = row.residentSizeKnown() ? row.residentSizeSnapshot() : 0;
        out.append(a);
    }
    return out;
}

MarvaneFamilyProcessList MarvaneScriptingService::ListProcesses()
{
    MarvaneFamilyProcessList out;
    if (!controller_)
        return out;
    sampleWhileTimersStopped();
    for (const ProcessRow &row : controller_->visibleProcessArray()) {
        const bool frozen = Engine::isFrozenThroughCgroup(row.effectiveProcessIdentifier());
        for (const FamilyProcess &f : row.familyProcesses()) {
            MarvaneFamilyProcess p;
            p.application = row.processIdentifier();
            p.pid = f.pid;
            p.name = QString::fromStdString(f.name);
            const bool stopped = frozen || f.state == 'T' || f.state == 't';
            p.state = stopped ? QStringLiteral("stopped") : QStringLiteral("running");
            p.processorShare = f.processorShare;
            p.memoryBytes = f.memoryKnown ? f.memoryBytes : 0;
            out.append(p);
        }
    }
    return out;
}

// --- actions --------------------------------------------------------------------

QPair<QString, QString> MarvaneScriptingService::refusal(Action action,
                                                         const QList<int> &pids) const
{
    const std::vector<ProcessRow> &rows = controller_->visibleProcessArray();
    // Bounded: a caller never needs to name more applications than are
    // listed, and a huge list would hold the main loop.
    if (size_t(pids.size()) > rows.size())
        return {QString::fromLatin1(kMarvaneErrorTooMany),
                QStringLiteral("%1 pids given, but Marvane's list holds %2")
                    .arg(pids.size())
                    .arg(rows.size())};
    for (int pid : pids) {
        // The reason first: the X server or the bus daemon is never listed,
        // and "not listed" would hide why it may not be stopped.
        if (action == Action::Stop) {
            if (const QString why = Engine::refusalToStop(pid); !why.isEmpty())
                return {QString::fromLatin1(kMarvaneErrorRefused), why};
        }
        const bool listed =
            pid > 0 && std::any_of(rows.begin(), rows.end(), [pid](const ProcessRow &r) {
                return r.processIdentifier() == pid;
            });
        if (!listed)
            return {QString::fromLatin1(kMarvaneErrorNotListed),
                    QStringLiteral("pid %1 is not an application in Marvane's list").arg(pid)};
        // Frozen, Marvane could not answer the call that would resume it.
    }
    return {};
}

void MarvaneScriptingService::act(Action action, const QList<int> &pids)
{
    if (!controller_)
        return;
    const auto refused = refusal(action, pids);
    if (!refused.first.isEmpty()) {
        if (calledFromDBus())
            sendErrorReply(refused.first, refused.second);
        return;
    }
    QVariantList list;
    for (int pid : pids)
        list.append(pid);
    switch (action) {
    case Action::Stop:
        controller_->stopTheseApps(list);
        break;
    case Action::Resume:
        controller_->playTheseApps(list);
        break;
    case Action::Kill:
        controller_->killTheseApps(list);
        break;
    }
    // The kernel marks a process stopped or running a moment after the
    // signal; look again then so StateChanged follows at once.
    for (int ms : {20, 200})
        QTimer::singleShot(ms, this, &MarvaneScriptingService::announceChanges);
}

void MarvaneScriptingService::Stop(const QList<int> &pids)
{
    act(Action::Stop, pids);
}

void MarvaneScriptingService::Resume(const QList<int> &pids)
{
    act(Action::Resume, pids);
}

void MarvaneScriptingService::Kill(const QList<int> &pids)
{
    act(Action::Kill, pids);
}

// --- the window -----------------------------------------------------------------

void MarvaneScriptingService::watchWindow()
{
    QWidget *w = controller_ ? controller_->processWindow() : nullptr;
    if (w == window_)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = w;
    if (window_)
        window_->installEventFilter(this);
}

namespace {
bool onSomeScreen(const QWidget *w)
{
    const QRect frame = w->frameGeometry();
    for (const QScreen *s : QGuiApplication::screens())
        if (s->geometry().intersects(frame))
            return true;
    return false;
}
} // namespace

bool MarvaneScriptingService::isVisible() const
{
    // With the corner shell, shown is what the shell says: the window
    // counts as shown from the moment it starts sliding in.
    if (GUIController *shell = GUIController::sharedGUIController())
        return shell->isMarvaneVisible();
    // A window parked beyond the screen's edge is shown to no one.
    return window_ && window_->isVisible() && !window_->isMinimized() && onSomeScreen(window_);
}

void MarvaneScriptingService::Show()
{
    if (GUIController *shell = GUIController::sharedGUIController()) {
        shell->showMarvane();
        return;
    }
    if (!controller_)
        return;
    QWidget *w = controller_->window();
    watchWindow();
    if (!w)
        return;
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    if (!onSomeScreen(w)) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            w->move(area.left() + 40, area.top() + 40);
        }
    }
    controller_->showWindow();
}

void MarvaneScriptingService::Hide()
{
    if (GUIController *shell = GUIController::sharedGUIController()) {
        shell->hideMarvane();
        return;
    }
    if (window_)
        window_->hide();
}

void MarvaneScriptingService::Toggle()
{
    if (isVisible())
        Hide();
    else
        Show();
}

bool MarvaneScriptingService::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::WindowStateChange:
            QTimer::singleShot(0, this, &MarvaneScriptingService::announceVisible);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- signals --------------------------------------------------------------------

void MarvaneScriptingService::announceVisible()
{
    const bool visible = isVisible();
    if (visible == lastVisible_)
        return;
    lastVisible_ = visible;
    if (!registered_)
        return;
    QDBusMessage changed = QDBusMessage::createSignal(
        QString::fromLatin1(kMarvaneObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    changed << QString::fromLatin1(kMarvaneInterface)
            << QVariantMap{{QStringLiteral("Visible"), visible}} << QStringList();
    connection_.send(changed);
}

void MarvaneScriptingService::announceChanges()
{
    if (!controller_)
        return;
    QList<int> pids;
    QList<QString> states;
    for (const ProcessRow &row : controller_->visibleProcessArray()) {
        pids.append(row.processIdentifier());
        states.append(stateOfProcess(row.effectiveProcessIdentifier()));
    }
    const bool listChanged = pids != lastPids_;
    for (int i = 0; i < pids.size(); ++i) {
        const qsizetype before = lastPids_.indexOf(pids.at(i));
        // A newcomer counts as a change only when it does not simply run.
        const QString was = before >= 0 ? lastStates_.at(before) : QStringLiteral("running");
        if (states.at(i) != was)
            emit StateChanged(pids.at(i), states.at(i));
    }
    lastPids_ = pids;
    lastStates_ = states;
    if (listChanged)
        emit ApplicationsChanged();
}

void MarvaneScriptingRegister(ProcessWindowCtrl *controller)
{
    if (!controller)
        return;
    auto *service = new MarvaneScriptingService(controller, controller);
    service->registerOn(QDBusConnection::sessionBus());
}

namespace {
const char *stateWord(RuleStatus::State s)
{
    switch (s) {
    case RuleStatus::State::NoRule:
    case RuleStatus::State::Running:
        return "running";
    case RuleStatus::State::Waiting:
        return "waiting";
    case RuleStatus::State::FrozenByRule:
        return "frozen";
    case RuleStatus::State::Limited:
        return "limited";
    case RuleStatus::State::Breathing:
        return "breathing";
    case RuleStatus::State::Skipped:
        return "skipped";
    }
    return "running";
}

// A value of the rule dictionary: absent, or a whole number in 1..most.
bool ruleNumber(const QVariantMap &m, const QString &key, int most, std::optional<int> *out,
                QString *error)
{
    if (!m.contains(key))
        return true;
    bool ok = false;
    const qlonglong v = m.value(key).toLongLong(&ok);
    if (!ok || v < 1 || v > most) {
        *error = QStringLiteral("%1 must be a whole number from 1 to %2").arg(key).arg(most);
        return false;
    }
    *out = int(v);
    return true;
}
} // namespace

void MarvaneScriptingService::badRule(const QString &message)
{
    if (calledFromDBus())
        sendErrorReply(QString::fromLatin1(kMarvaneErrorBadRule), message);
}

QString MarvaneScriptingService::ruleApplication(const QString &word)
{
    const QString w = word.trimmed();
    if (w.isEmpty()) {
        badRule(QStringLiteral("no application named"));
        return {};
    }
    bool isPid = false;
    const int pid = w.toInt(&isPid);
    for (const ProcessRow &row :
         controller_ ? controller_->visibleProcessArray() : std::vector<ProcessRow>()) {
        const int p = row.processIdentifier();
        if ((isPid && p == pid) ||
            (!isPid && row.applicationName().compare(w, Qt::CaseInsensitive) == 0)) {
            const QString id = RuleEngine::applicationFor(p);
            if (id.isEmpty())
                badRule(QStringLiteral("%1 has neither a desktop entry nor a WM_CLASS to keep "
                                       "a rule by")
                            .arg(w));
            return id;
        }
    }
    if (isPid) {
        badRule(QStringLiteral("no application with pid %1 in Marvane's list").arg(w));
        return {};
    }
    return w; // an id for an application that does not run now
}

QList<QVariantMap> MarvaneScriptingService::RuleList()
{
    QList<QVariantMap> out;
    const std::vector<ProcessRow> rows =
        controller_ ? controller_->visibleProcessArray() : std::vector<ProcessRow>();
    // One listing for every rule, not one per row and rule.
    QHash<int, QString> keys;
    for (const QVariantMap &app : Workspace::sharedWorkspace()->launchedApplications())
        keys.insert(app.value(NSApplicationProcessIdentifier).toInt(), RuleBook::keyFor(app));
    for (const AutomaticRule &r : RuleBook::shared().rules()) {
        QVariantMap m{{QStringLiteral("application"), r.application}};
        if (r.freezeAfterSeconds)
            m.insert(QStringLiteral("freezeAfterSeconds"), *r.freezeAfterSeconds);
        if (r.limitPercent)
            m.insert(QStringLiteral("limitPercent"), *r.limitPercent);
        if (r.breatheSeconds && r.breatheEveryMinutes) {
            m.insert(QStringLiteral("breatheSeconds"), *r.breatheSeconds);
            m.insert(QStringLiteral("breatheEveryMinutes"), *r.breatheEveryMinutes);
        }
        m.insert(QStringLiteral("onBatteryOnly"), r.onBatteryOnly);
        QList<int> pids;
        for (const ProcessRow &row : rows)
            if (keys.value(row.processIdentifier()) == r.application)
                pids << row.processIdentifier();
        m.insert(QStringLiteral("pids"), QVariant::fromValue(pids));
        if (pids.isEmpty()) {
            m.insert(QStringLiteral("state"), QStringLiteral("not running"));
            m.insert(QStringLiteral("why"), QString());
        } else {
            const RuleStatus st = RuleEngine::shared().statusFor(pids.first());
            m.insert(QStringLiteral("state"), QString::fromLatin1(stateWord(st.state)));
            m.insert(QStringLiteral("why"), st.why);
        }
        out << m;
    }
    return out;
}

void MarvaneScriptingService::SetRule(const QString &application, const QVariantMap &values)
{
    static const QStringList known{QStringLiteral("freezeAfterSeconds"),
                                   QStringLiteral("limitPercent"), QStringLiteral("breatheSeconds"),
                                   QStringLiteral("breatheEveryMinutes"),
                                   QStringLiteral("onBatteryOnly")};
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!known.contains(it.key())) {
            badRule(QStringLiteral("unknown rule key \"%1\"").arg(it.key()));
            return;
        }
    }
    AutomaticRule r;
    QString error;
    if (!ruleNumber(values, QStringLiteral("freezeAfterSeconds"), 7 * 24 * 3600,
                    &r.freezeAfterSeconds, &error) ||
        !ruleNumber(values, QStringLiteral("limitPercent"), 99, &r.limitPercent, &error) ||
        !ruleNumber(values, QStringLiteral("breatheSeconds"), 3600, &r.breatheSeconds, &error) ||
        !ruleNumber(values, QStringLiteral("breatheEveryMinutes"), 24 * 60, &r.breatheEveryMinutes,
                    &error)) {
        badRule(error);
        return;
    }
    if (bool(r.breatheSeconds) != bool(r.breatheEveryMinutes)) {
        badRule(QStringLiteral("breatheSeconds and breatheEveryMinutes go together"));
        return;
    }
    r.onBatteryOnly = values.value(QStringLiteral("onBatteryOnly")).toBool();
    r.application = ruleApplication(application);
    if (r.application.isEmpty())
        return;
    RuleBook::shared().setRule(r);
}

void MarvaneScriptingService::ClearRule(const QString &application)
{
    const QString id = ruleApplication(application);
    if (!id.isEmpty())
        RuleBook::shared().clearRule(id);
}
