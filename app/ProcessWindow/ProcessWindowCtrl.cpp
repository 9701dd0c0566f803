// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessWindowCtrl.h"

#include "Core/AppController.h"
#include "Globals.h"
#include "IBPalette/ImprovedTableView/OrbImprovedTableView.h"
#include "Lib/MenuMeterCPUStats.h"
#include "Lib/MenuMeterMemStats.h"
#include "OrbCode/OrbImageCache.h"
#include "OrbCode/OrbNamedImage.h"
#include "ProcessWindow/BringForward.h"
#include "ProcessWindow/DictionarySortable.h"
#include "ProcessWindow/LoadField.h"
#include "ProcessWindow/MemoryFigures.h"
#include "ProcessWindow/ProcessCellDelegate.h"
#include "ProcessWindow/ProcessTableModel.h"
#include "ProcessWindow/ProcessWindow.h"
#include "ProcessWindow/RefreshTimers.h"
#include "ProcessWindow/RuleRowLook.h"
#include "ProcessWindow/RuleRowMenu.h"
#include "Rules/AutomaticRules.h"
#include "foundation/NSLog.h"
#include "foundation/NotificationCenter.h"
#include "ui_ProcessWindow.h"
#include "workspace/Workspace.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

// --- creation -----------------------------------------------------------------

ProcessWindowCtrl *ProcessWindowCtrl::init(QWidget *window)
{
    return new ProcessWindowCtrl(window);
}

ProcessWindowCtrl::ProcessWindowCtrl(QWidget *window) : pendingWindow_(window)
{
    imageCache = OrbImageCache::sharedCacheCenter();
    menuMeterCPUStats = MenuMeterCPUStats::init();
    menuMeterMemStats = MenuMeterMemStats::init();
    cpuBurstImage_ = OrbNamedImage::iconNamed(QStringLiteral("cpuBurst"));
    stopImage_ = OrbNamedImage::iconNamed(QStringLiteral("stop"));
    frozenByRuleImage_ = RuleRowLook::frozenByRuleImage();
    registerObservers();
    createTableColumnsAndCells();
    updateInfoOnApp();
    initCpuVector();
    updateCpuVector();
    initMemoryCells();
}

ProcessWindowCtrl::~ProcessWindowCtrl()
{
    stopTimers();
    if (ws_nc)
        ws_nc->removeObserver(this);
    if (processWindow_ && !processWindow_->parent())
        delete processWindow_;
}

void ProcessWindowCtrl::registerObservers()
{
    NotificationCenter *center = ws_nc;
    if (!center && Workspace::sharedWorkspace())
        center = Workspace::sharedWorkspace()->notificationCenter();
    if (!center)
        return;
    center->addObserver(this, NSWorkspaceWillLaunchApplicationNotification,
                        [this](const Notification &n) { handleApplicationsLaunched(n); });
    center->addObserver(this, NSWorkspaceDidTerminateApplicationNotification,
                        [this](const Notification &n) { handleApplicationTeminated(n); });
}

void ProcessWindowCtrl::createTableColumnsAndCells()
{
    // The columns and their order come from the window description once it
    // is loaded; until then the full set, so the model can be queried.
    QStringList ids, titles, widths;
    if (ui_) {
        ids = ui_->processTable->property("columnIdentifiers").toStringList();
        titles = ui_->processTable->property("columnTitles").toStringList();
        widths = ui_->processTable->property("columnWidths").toStringList();
    }
    columns_.build(ids, titles, widths, memoryPictures_.pictureSize());
}

// --- window -------------------------------------------------------------------

bool ProcessWindowCtrl::loadWindowDescription()
{
    if (ui_)
        return true;
    QWidget *w = pendingWindow_ ? pendingWindow_.data() : new QWidget;
    auto ui = std::make_unique<Ui::ProcessWindow>();
    // The shell's window holds the description in a content view of its
    // own, which it slides; a plain window takes it directly.
    auto *shellWindow = qobject_cast<ProcessWindow *>(w);
    ui->setupUi(shellWindow ? shellWindow->contentView() : w);
    if (!ui->processTable) {
        NSLog("impossible to load the window description ProcessWindow");
        return false;
    }
    ui_ = std::move(ui);
    processWindow_ = w;
    processTable_ = ui_->processTable;
    processScrollView_ = ui_->processTable;
    cpuField_ = ui_->cpuField;
    LoadField::keepOneSize(cpuField_);
    efficencyField_ = ui_->efficencyField;
    totalMemoryField_ = ui_->totalMemoryField;
    usedMemoryField_ = ui_->usedMemoryField;
    totalMemoryBarImage_ = ui_->totalMemoryBarImage;
    // The timer preferences live in the same description and must be awake
    // before this controller starts its timers.
    appController_ = new AppController(this);
    appController_->awakeFromNib();
    awakeFromNib();
    return true;
}

QWidget *ProcessWindowCtrl::window()
{
    loadWindowDescription();
    return processWindow_;
}

void ProcessWindowCtrl::awakeFromNib()
{
    createTableColumnsAndCells();

    model_ = new ProcessTableModel(this, processTable_, this);
    processTable_->setModel(model_);
    processTable_->setItemDelegate(new ProcessCellDelegate(this, processTable_));
    processTable_->setDataSource(this);
    processTable_->setDelegate(this);
    // Sorting is ours: header clicks go to tableViewMouseDownInHeaderOfTableColumn.
    columns_.setUpTable(processTable_, memoryPictures_.pictureSize());
    QHeaderView *header = processTable_->horizontalHeader();
    // Clicked, not pressed: the header flips its own indicator on release,
    // and ours must be the one that stays.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (const TableCell *c = cellForColumn(section))
            tableViewMouseDownInHeaderOfTableColumn(processTable_, c->identifier);
    });
    connect(processTable_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) {
                doubleClick(index.isValid() ? model_->rowOfLine(index.row()) : -1);
            });

    // A row's rule: its context menu sets it, and the row's image and
    // tooltip follow the rule book and the engine.
    RuleRowMenu::attach(processTable_, [this](int line) { return ruleMenuForLine(line); });
    connect(&RuleBook::shared(), &RuleBook::changed, this, &ProcessWindowCtrl::updateGUI);
    connect(&RuleEngine::shared(), &RuleEngine::statusChanged, this, &ProcessWindowCtrl::updateGUI);

    connect(ui_->stopButton, &QPushButton::clicked, this, &ProcessWindowCtrl::stop);
    connect(ui_->playButton, &QPushButton::clicked, this, &ProcessWindowCtrl::play);
    connect(ui_->killButton, &QPushButton::clicked, this, &ProcessWindowCtrl::kill);
    connect(ui_->updateButton, &QPushButton::clicked, this, &ProcessWindowCtrl::update);

    highlightedColumn_ = name_Column_id;
    columnSelectedIdentifier_ = name_Column_id;
    columnSortDirection = kAscendingSort;
    updateSortIndicator();

    initTimers();
    reloadContents();
    windowDidResize();
    emit resizeCornersNeedUpdate();
}

void ProcessWindowCtrl::showWindow()
{
    QWidget *w = window();
    if (!w)
        return;
    w->show();
    w->raise();
    w->activateWindow();
    windowDidResize();
}

void ProcessWindowCtrl::preloadWindow()
{
    QWidget *w = window();
    if (!w)
        return;
    if (auto *shellWindow = qobject_cast<ProcessWindow *>(w)) {
        shellWindow->preload();
        return;
    }
    w->move(-5000, -5000);
    showWindow();
}

void ProcessWindowCtrl::windowDidResize()
{
    // Scroll bars only while the content is larger than the view, either way.
    if (!processScrollView_)
        return;
    processScrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    processScrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// --- timers -------------------------------------------------------------------

void ProcessWindowCtrl::initTimers()
{
    AppController::ensureLoaded();
    stopTimers();
    updateTimer_ = RefreshTimers::repeating(this, "updateTimer", p_UpdatePeriod,
                                            &ProcessWindowCtrl::updateByTimer);
    updateCpuUsageTimer_ =
        RefreshTimers::repeating(this, "updateCpuUsageTimer", p_UpdateCpuVectorPeriod,
                                 &ProcessWindowCtrl::updateCpuUsageByTimer);
    updateMempryUsageTimer_ =
        RefreshTimers::repeating(this, "updateMempryUsageTimer", p_UpdateMemoryPeriod,
                                 &ProcessWindowCtrl::updateMemoryUsageByTimer);
    updateTimer_->start();
    updateCpuUsageTimer_->start();
    updateMempryUsageTimer_->start();
}

void ProcessWindowCtrl::stopTimers()
{
    RefreshTimers::discard(updateTimer_);
    RefreshTimers::discard(updateCpuUsageTimer_);
    RefreshTimers::discard(updateMempryUsageTimer_);
}

void ProcessWindowCtrl::updateByTimer()
{
    updateGUI();
    LoadField::show(cpuField_, cpuUsageForAppAtIndex(-1));
    if (columnSelectedIdentifier_ == cpu_Column_id) {
        // The table already shows these rows: the sort moves them in the view
        // itself, so another reload is only due when it could not.
        sortTableView();
        if (selection_.isRemembered())
            updateGUI();
    }
    initCpuVector();
}

void ProcessWindowCtrl::updateCpuUsageByTimer()
{
    updateCpuVector();
    if (redrawAtNextSample_) {
        redrawAtNextSample_ = false;
        updateGUI();
    }
}

// --- list model ---------------------------------------------------------------

void ProcessWindowCtrl::updateInfoOnApp()
{
    rememberSelection();
    Workspace *workspace = ws ? ws : Workspace::sharedWorkspace();
    const QList<QVariantMap> apps =
        workspace ? workspace->launchedApplications() : QList<QVariantMap>();
    visibleProcessArray_ = ProcessRow::rowsForApplications(apps);
}

void ProcessWindowCtrl::reloadContents()
{
    updateInfoOnApp();
    sortTableView();
    initCpuVector();
    initMemoryCells();
    updateTotalMemory();
    updateGUI();
}

void ProcessWindowCtrl::sortTableView()
{
    // When the table shows these very rows, they are moved in place. After a
    // rebuild (or when the table's count is off) the next reload resets the
    // table anyway and puts the selection back by application.
    const bool inPlace = model_ && !selection_.isRemembered() &&
                         model_->applicationRowCount() == int(visibleProcessArray_.size());
    if (!inPlace)
        rememberSelection();
    DictionarySortable::sortRows(visibleProcessArray_, columnSelectedIdentifier_, samplingWindow_,
                                 inPlace ? model_ : nullptr);
}

void ProcessWindowCtrl::initCpuVector()
{
    samplingWindow_.begin(uint32_t(visibleProcessArray_.size()));
    updateCpuVector();
}

void ProcessWindowCtrl::updateCpuVector()
{
    samplingWindow_.addRowShares(visibleProcessArray_);
    samplingWindow_.countSample();
}

void ProcessWindowCtrl::beginSamplingForShow()
{
    // A share is measured from the previous reading of the same process:
    // after a hide that reading is as old as the hide, and for a process
    // not read in the last minute the first reading is its average over
    // its whole life. One reading now makes the first sample of the new
    // window cover only the time since the show. Until that sample the
    // column stays empty rather than show either figure.
    for (ProcessRow &row : visibleProcessArray_)
        row.sampleCPUUsage();
    // The machine's counters too, so its first figure leaves out the hide.
    systemLoad_.sample(menuMeterCPUStats.get());
    samplingWindow_.begin(uint32_t(visibleProcessArray_.size()));
    samplingWindow_.forgetHeaviestRow();
    redrawAtNextSample_ = true;
    updateGUI();
}

void ProcessWindowCtrl::updateSystemCpuUsage()
{
    if (samplingWindow_.systemLoadMeasured())
        return;
    if (const auto sample = systemLoad_.sample(menuMeterCPUStats.get()))
        samplingWindow_.setSystemLoad(*sample);
}

void ProcessWindowCtrl::handleApplicationsLaunched(const Notification &)
{
    reloadContents();
    // A launching application keeps growing for a while: follow its memory.
    // A follow-up samples every row, so launches in a burst (a restored
    // session) share one due within a second of theirs.
    for (int seconds : {10, 20, 30})
        if (QTimer *t = RefreshTimers::onceUnlessDue(this, "memoryFollowUp", seconds, 1000))
            connect(t, &QTimer::timeout, this, &ProcessWindowCtrl::updateMemoryUsageByTimer);
}

void ProcessWindowCtrl::handleApplicationTeminated(const Notification &notification)
{
    reloadContents();
    const QVariant path = notification.userInfo.value(NSApplicationPath);
    if (path.isValid() && !path.toString().isEmpty()) {
        if (imageCache)
            imageCache->removeObjectForKey(path.toString());
    } else {
        NSLogString(QStringLiteral("impossible to removed cached image:%1")
                        .arg(path.isValid() ? path.toString() : QStringLiteral("(null)")));
    }
}

// --- memory -------------------------------------------------------------------

void ProcessWindowCtrl::initMemoryCells()
{
    memorySampled_.start();
    memoryCellsCache_ = MemoryFigures::picturesForRows(visibleProcessArray_, memoryPictures_,
                                                       MemoryFigures::pixelRatio(processTable_),
                                                       columns_.memoryFont());
}

void ProcessWindowCtrl::updateTotalMemory()
{
    if (!menuMeterMemStats)
        return;
    if (const auto stats = menuMeterMemStats->getMemStats())
        MemoryFigures::show(*stats, efficencyField_, totalMemoryField_, usedMemoryField_,
                            totalMemoryBarImage_);
}

void ProcessWindowCtrl::updateMemoryUsageByTimer()
{
    // A launch's follow-up and the memory tick may fall a moment apart (the
    // window shown at a session's start, its applications launched with
    // it): a second reading that soon would only repeat the first.
    if (RefreshTimers::justRead(memorySampled_, p_UpdateMemoryPeriod, "updateMempryUsageTimer"))
        return;
    initMemoryCells();
    updateTotalMemory();
}

// --- data source --------------------------------------------------------------

int ProcessWindowCtrl::numberOfRowsInTableView(QTableView *) const
{
    return int(visibleProcessArray_.size());
}

QVariant ProcessWindowCtrl::tableViewObjectValueForTableColumnRow(QTableView *,
                                                                  const QString &columnIdentifier,
                                                                  int row) const
{
    return ProcessTableColumns::value(columnIdentifier, visibleProcessArray_, row, cellSources());
}

void ProcessWindowCtrl::updateSortIndicator()
{
    if (!processTable_)
        return;
    columns_.showSortIndicator(processTable_->horizontalHeader(), columnSelectedIdentifier_,
                               columnSortDirection == kAscendingSort ? Qt::AscendingOrder
                                                                     : Qt::DescendingOrder);
}

void ProcessWindowCtrl::tableViewMouseDownInHeaderOfTableColumn(QTableView *,
                                                                const QString &columnIdentifier)
{
    const QString previous = highlightedColumn_;
    highlightedColumn_ = columnIdentifier;
    columnSelectedIdentifier_ = columnIdentifier;
    if (previous == columnIdentifier)
        columnSortDirection =
            columnSortDirection == kAscendingSort ? kDescendingSort : kAscendingSort;
    updateSortIndicator();
    sortTableView();
    initCpuVector();
    initMemoryCells();
    updateGUI();
}

// --- keys and clicks ----------------------------------------------------------

void ProcessWindowCtrl::doubleClick(int clickedRow)
{
    if (const ProcessRow *row = rowAt(clickedRow)) {
        // The user wants it: a rule's freeze ends now, and waits a while.
        RuleEngine::shared().resumedByHand(row->processIdentifier());
        BringForward::application(row->applicationPath(), BringForward::hideOthersChordHeld());
    }
}

void ProcessWindowCtrl::keyDown(QKeyEvent *event, OrbImprovedTableView *forTableView)
{
    if (!event || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return;
    OrbImprovedTableView *table = forTableView ? forTableView : processTable_;
    const int line = table ? table->selectedRow() : -1;
    if (const ProcessRow *row = rowAt(model_ ? model_->rowOfLine(line) : line))
        BringForward::application(row->applicationPath(), true);
}

QMenu *ProcessWindowCtrl::ruleMenuForRow(int row)
{
    const ProcessRow *r = rowAt(row);
    return r ? RuleRowMenu::make(r->application(), processWindow_) : nullptr;
}

QMenu *ProcessWindowCtrl::ruleMenuForLine(int line)
{
    return model_ ? ruleMenuForRow(model_->rowOfLine(line)) : nullptr;
}

// --- actions ------------------------------------------------------------------

QVariantList ProcessWindowCtrl::getArrayOfApplicationPidSelected() const
{
    return SelectionMemory::selectedPids(processTable_ ? processTable_->selectionModel() : nullptr,
                                         visibleProcessArray_,
                                         model_ ? model_->lines() : RowLines{});
}

std::vector<ProcessLine> ProcessWindowCtrl::selectedProcesses() const
{
    if (!model_ || !processTable_ || !processTable_->selectionModel())
        return {};
    return model_->processLines(processTable_->selectionModel()->selectedRows());
}

void ProcessWindowCtrl::rememberSelection()
{
    selection_.remember(processTable_ ? processTable_->selectionModel() : nullptr,
                        visibleProcessArray_, model_ ? model_->lines() : RowLines{});
}

void ProcessWindowCtrl::restoreSelection()
{
    selection_.restore(processTable_ ? processTable_->selectionModel() : nullptr, model_,
                       int(columns_.cells().size()) - 1, visibleProcessArray_,
                       model_ ? model_->lines() : RowLines{});
}

void ProcessWindowCtrl::updateGUI()
{
    if (!model_) {
        selection_.forget();
        return;
    }
    if (selection_.isRemembered()) {
        model_->reloadStructure();
        restoreSelection();
        selection_.forget();
    } else {
        model_->reloadValues();
    }
}
