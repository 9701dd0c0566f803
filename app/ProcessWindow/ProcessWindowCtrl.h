// SPDX-License-Identifier: MIT
#pragma once

#include "ProcessWindow/BringForward.h"
#include "ProcessWindow/DictionarySortable.h"
#include "ProcessWindow/MemoryFigures.h"
#include "ProcessWindow/MemoryPictureRenderer.h"
#include "ProcessWindow/ProcessActions.h"
#include "ProcessWindow/ProcessRow.h"
#include "ProcessWindow/ProcessTableColumns.h"
#include "ProcessWindow/RefreshTimers.h"
#include "ProcessWindow/SamplingWindow.h"
#include "ProcessWindow/SelectionMemory.h"
#include "ProcessWindow/SystemLoadSampler.h"

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <vector>

class AppController;
class MemoryBarView;
class MenuMeterCPUStats;
class MenuMeterMemStats;
class OrbImageCache;
class OrbImprovedTableView;
class ProcessTableModel;
class QAbstractScrollArea;
class QKeyEvent;
class QLabel;
class QMenu;
class QPoint;
class QTableView;
class QTimer;
class QWidget;
struct Notification;
namespace Ui {
class ProcessWindow;
}

// The controller of the process window: the list model of launched
// applications, the table's data source and delegate, the three refresh
// timers, and the stop, play, kill and update actions. One per process,
// kept in the global processWindowCtrl. The sampling window, the memory
// pictures, the selection kept across rebuilds and the actions with their
// stopped set are parts of their own (SamplingWindow,
// MemoryPictureRenderer, SelectionMemory, ProcessActions); the members
// named after their fields and operations forward to them.
class ProcessWindowCtrl : public QObject
{
    Q_OBJECT
public:
    // Creates the controller: rows, a sampling window, one more sample and
    // the memory pictures. `window`, when given, becomes the process window
    // (the shell passes its own window class); otherwise a plain one is made
    // when the window is first asked for. The window description is compiled
    // in, so this always answers a controller; callers still check, as for
    // any factory.
    static ProcessWindowCtrl *init(QWidget *window = nullptr);
    ~ProcessWindowCtrl() override;

    // --- window controller -------------------------------------------------
    // The process window, loading its description (and waking it) on first use.
    QWidget *window();
    bool isWindowLoaded() const { return ui_ != nullptr; }
    void awakeFromNib();
    // Brings the window to the front as key window, then windowDidResize.
    void showWindow();
    // Moves the window far off screen and shows it there, so it is built
    // and drawn once before it is first slid into view.
    void preloadWindow();
    void initTimers();
    void stopTimers();
    void registerObservers();
    void windowDidResize();

    // --- list model --------------------------------------------------------
    void updateInfoOnApp();
    void reloadContents();
    void sortTableView();
    void initCpuVector();
    void updateCpuVector();
    // The window is about to be shown again: nothing was sampled while it
    // was hidden, so the current sampling window only holds figures from
    // before the hide or first readings. Reads each row once, so the next
    // reading measures from now, begins an empty window and redraws the
    // table once that window has its first sample.
    void beginSamplingForShow();
    // Measures the machine's load over the current window, unless it was
    // measured in this window already.
    void updateSystemCpuUsage();
    // Mean over the current window: a row's share of one processor, or for
    // -1 the machine's load as a share of all processors together. The
    // machine's figure is shown once a window, so it is read then: the
    // first question of a window measures it.
    double cpuUsageForAppAtIndex(int index)
    {
        if (index < 0)
            updateSystemCpuUsage();
        return samplingWindow_.mean(index);
    }
    void handleApplicationsLaunched(const Notification &notification);
    void handleApplicationTeminated(const Notification &notification);

    // --- memory pictures and figures ---------------------------------------
    void initMemoryCells();
    void updateTotalMemory();
    void updateMemoryUsageByTimer();

    // --- timers ------------------------------------------------------------
    void updateByTimer();
    void updateCpuUsageByTimer();
    // The interval a timer of `periodSeconds` runs at: periods below 50 ms
    // (zero, negative, NaN) would make the timer spin, so they run at 50 ms
    // and the first such start of each timer logs a line. The stored period
    // itself is left as it is.
    static int timerIntervalMsec(float periodSeconds, const char *timerName)
    {
        return RefreshTimers::timerIntervalMsec(periodSeconds, timerName);
    }

    // --- table data source and delegate ------------------------------------
    int numberOfRowsInTableView(QTableView *tableView) const;
    QVariant tableViewObjectValueForTableColumnRow(QTableView *tableView,
                                                   const QString &columnIdentifier, int row) const;
    bool tableViewShouldEditTableColumnRow(QTableView *, const QString &, int) const
    {
        return false;
    }
    void tableViewMouseDownInHeaderOfTableColumn(QTableView *tableView,
                                                 const QString &columnIdentifier);
    void tableViewSelectionDidChange() {}
    void windowDidBecomeKey() {}
    void windowDidResignKey() {}
    Q_INVOKABLE void keyDown(QKeyEvent *event, OrbImprovedTableView *forTableView);
    void doubleClick(int clickedRow);
    // The rule menu of the listed row `row` (see RuleRowMenu), owned by the
    // caller; null out of range. Of the table's line `line`: null for a
    // process line of an opened row.
    QMenu *ruleMenuForRow(int row);
    QMenu *ruleMenuForLine(int line);
    // The "hide the others too" chord: exactly Super+Alt held, nothing
    // else, Caps Lock included.
    static bool isHideOthersChord(Qt::KeyboardModifiers modifiers, bool capsLockOn)
    {
        return BringForward::isHideOthersChord(modifiers, capsLockOn);
    }

    // --- actions (see ProcessActions) --------------------------------------
    // On the selection; stop refuses what may not be stopped with a beep,
    // kill asks first. A selected line of an opened row's process acts on
    // that process alone.
    Q_INVOKABLE void stop()
    {
        ProcessActions::stopProcesses(selectedProcesses(), true);
        stopAllowed(getArrayOfApplicationPidSelected(), true);
    }
    Q_INVOKABLE void play()
    {
        ProcessActions::playProcesses(selectedProcesses());
        playTheseApps(getArrayOfApplicationPidSelected());
    }
    Q_INVOKABLE void kill()
    {
        ProcessActions::askToKill(!getArrayOfApplicationPidSelected().isEmpty() ||
                                      !selectedProcesses().empty(),
                                  processWindow_, this);
    }
    Q_INVOKABLE void update() { reloadContents(); }
    // The kill sheet's answer: 1 kills the applications selected now.
    Q_INVOKABLE void didEndKill(QWidget *, int returnCode, void *)
    {
        if (returnCode != 1)
            return;
        ProcessActions::killProcesses(selectedProcesses());
        killTheseApps(getArrayOfApplicationPidSelected());
    }
    Q_INVOKABLE void didDismissKill(QWidget *sheet, int returnCode, void *contextInfo) {}
    void updateGUI();
    QVariantList getArrayOfApplicationPidSelected() const;
    // The selected lines of opened rows' processes.
    std::vector<ProcessLine> selectedProcesses() const;

    // --- actions on named applications (the scripting interface) -----------
    // stop, play and kill on `pids` instead of the selection, with the same
    // effects: the stopped set, the engine and the table's reload. Kill asks
    // nothing: the caller named the applications explicitly. The caller has
    // checked that each one is listed.
    void stopTheseApps(const QVariantList &pids) { stopAllowed(pids, false); }
    void playTheseApps(const QVariantList &pids)
    {
        actions_.play(pids);
        updateGUI();
    }
    void killTheseApps(const QVariantList &pids)
    {
        ProcessActions::kill(pids);
        updateGUI();
    }

    // --- state, for the shell, the cells and tests -------------------------
    const std::vector<ProcessRow> &visibleProcessArray() const { return visibleProcessArray_; }
    std::vector<ProcessRow> &mutableVisibleProcessArray() { return visibleProcessArray_; }
    const QSet<int> &stoppedProcess() const { return actions_.stopped(); }
    QString columnSelectedIdentifier() const { return columnSelectedIdentifier_; }
    const QHash<QString, QPixmap> &memoryCellsCache() const { return memoryCellsCache_; }
    const QList<TableCell> &tableColumns() const { return columns_.cells(); }
    int columnIndexForIdentifier(const QString &identifier) const
    {
        return columns_.indexOf(identifier);
    }
    const TableCell *cellForColumn(int column) const { return columns_.cell(column); }
    // What the cells' values are made from.
    CellSources cellSources() const
    {
        return {imageCache,      cpuBurstImage_,    stopImage_,         actions_.stopped(),
                samplingWindow_, memoryCellsCache_, &frozenByRuleImage_};
    }
    AppController *appController() const { return appController_; }
    ProcessTableModel *tableModel() const { return model_; }

    // The fields of the sampling window (see SamplingWindow).
    const std::vector<double> &cpuVector() const { return samplingWindow_.cpuVector(); }
    uint32_t numberOfProcess() const { return samplingWindow_.numberOfProcess(); }
    uint32_t numberOfTimesChecked() const { return samplingWindow_.numberOfTimesChecked(); }
    double totalSystemCpuUsage() const { return samplingWindow_.totalSystemCpuUsage(); }
    int32_t cpuBurstAppAtIndex() const { return samplingWindow_.cpuBurstAppAtIndex(); }

    // The memory picture for a row of `sizeMB` next to a largest one of
    // `largestMB` megabytes.
    QPixmap memoryPicture(uint64_t sizeMB, uint64_t largestMB, qreal devicePixelRatio) const
    {
        return memoryPictures_.picture(sizeMB, largestMB, devicePixelRatio, columns_.memoryFont());
    }
    // Length in points of the memory bar for those sizes (at least 1).
    static uint32_t memoryBarLength(uint64_t sizeMB, uint64_t largestMB)
    {
        return MemoryPictureRenderer::barLength(sizeMB, largestMB);
    }
    // The paging figure: 100 - (2p / (2p - q)) x 100, and 0 where 2p == q.
    static int64_t pagingFigure(int64_t pageins, int64_t pageouts)
    {
        return MemoryFigures::pagingFigure(pageins, pageouts);
    }
    // The text of a processor cell: empty for exactly 0, else the mean x 100.
    static QString cpuCellText(double mean) { return ProcessTableColumns::cpuCellText(mean); }

    // Outlets of the window description (null until it is loaded).
    QWidget *processWindow() const { return processWindow_; }
    OrbImprovedTableView *processTable() const { return processTable_; }
    QAbstractScrollArea *processScrollView() const { return processScrollView_; }
    QLabel *cpuField() const { return cpuField_; }
    QLabel *efficencyField() const { return efficencyField_; }
    QLabel *totalMemoryField() const { return totalMemoryField_; }
    QLabel *usedMemoryField() const { return usedMemoryField_; }
    MemoryBarView *totalMemoryBarImage() const { return totalMemoryBarImage_; }

    // The refresh timers (null while stopped).
    QTimer *updateTimer() const { return updateTimer_; }
    QTimer *updateCpuUsageTimer() const { return updateCpuUsageTimer_; }
    QTimer *updateMempryUsageTimer() const { return updateMempryUsageTimer_; }

signals:
    // The shell keeps its resize handle opposite the anchor corner; it
    // listens here for the end of the window's set-up.
    void resizeCornersNeedUpdate();

private:
    explicit ProcessWindowCtrl(QWidget *window);
    bool loadWindowDescription();
    // Stops those of `pids` that may be stopped (the rest are refused, with
    // a beep when asked) and reloads the table.
    void stopAllowed(const QVariantList &pids, bool beepOnRefusal)
    {
        actions_.stop(pids, beepOnRefusal);
        updateGUI();
    }
    void createTableColumnsAndCells();
    // The listed row `row`, or null out of range.
    const ProcessRow *rowAt(int row) const
    {
        return row >= 0 && size_t(row) < visibleProcessArray_.size()
                   ? &visibleProcessArray_[size_t(row)]
                   : nullptr;
    }
    void updateSortIndicator();
    // The selection by application across rebuilds and sorts (see
    // SelectionMemory).
    void rememberSelection();
    void restoreSelection();

    QWidget *processWindow_ = nullptr;
    OrbImprovedTableView *processTable_ = nullptr;
    QAbstractScrollArea *processScrollView_ = nullptr;
    QLabel *cpuField_ = nullptr;
    QLabel *efficencyField_ = nullptr;
    QLabel *totalMemoryField_ = nullptr;
    QLabel *usedMemoryField_ = nullptr;
    MemoryBarView *totalMemoryBarImage_ = nullptr;

    QTimer *updateTimer_ = nullptr;
    QTimer *updateCpuUsageTimer_ = nullptr;
    QTimer *updateMempryUsageTimer_ = nullptr;

    std::unique_ptr<Ui::ProcessWindow> ui_;
    QPointer<QWidget> pendingWindow_;
    AppController *appController_ = nullptr;
    ProcessTableModel *model_ = nullptr;
    OrbImageCache *imageCache = nullptr;
    std::unique_ptr<MenuMeterCPUStats> menuMeterCPUStats;
    SystemLoadSampler systemLoad_;
    std::unique_ptr<MenuMeterMemStats> menuMeterMemStats;
    SamplingWindow samplingWindow_;
    // The table waits for the first sample of a window begun at a show.
    bool redrawAtNextSample_ = false;
    MemoryPictureRenderer memoryPictures_;
    // Since the rows' memory was last read.
    QElapsedTimer memorySampled_;
    QIcon cpuBurstImage_;
    QIcon stopImage_;
    QIcon frozenByRuleImage_;

    std::vector<ProcessRow> visibleProcessArray_;
    ProcessActions actions_;
    QString columnSelectedIdentifier_;
    QString highlightedColumn_;
    QHash<QString, QPixmap> memoryCellsCache_;
    // The columns and the text attributes of their cells.
    ProcessTableColumns columns_;
    SelectionMemory selection_;
};
