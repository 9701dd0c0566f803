// SPDX-License-Identifier: MIT
#include "ProcessWindow/ProcessWindowCtrl.h"

#include "Core/AppController.h"
#include "Globals.h"
#include "IBPalette/ImprovedTableView/OrbImprovedTableView.h"
#include "Lib/AGProcess.h"
#include "Lib/MenuMeterCPUStats.h"
#include "Lib/MenuMeterMemStats.h"
#include "OrbCode/OrbImageCache.h"
#include "OrbCode/OrbNamedImage.h"
#include "ProcessWindow/DictionarySortable.h"
#include "ProcessWindow/MemoryBarView.h"
#include "ProcessWindow/ProcessCellDelegate.h"
#include "ProcessWindow/ProcessTableModel.h"
#include "ProcessWindow/ProcessWindow.h"
#include "app-services/OrbAlertPanel.h"
#include "core/Engine.h"
#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "foundation/NotificationCenter.h"
#include "ui_ProcessWindow.h"
#include "workspace/Workspace.h"
#include "workspace/x11/X11Display.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <unistd.h>

_sortDirection columnSortDirection = kAscendingSort;

const QString pid_Column_id = QStringLiteral("pid");
const QString icon_Column_id = QStringLiteral("icon");
const QString name_Column_id = QStringLiteral("name");
const QString stopAndPlay_Column_id = QStringLiteral("playStopButton");
const QString cpu_Column_id = QStringLiteral("cpu");
const QString memory_Column_id = QStringLiteral("memory");
const QString status_Column_id = QStringLiteral("status");
const QString key_alwaysAskB4Killing = QStringLiteral("alwaysAskB4Killing");

namespace {
const QString kClassicCommand = QStringLiteral("TruBlueEnvironment");
const QString kClassicPath = QStringLiteral("/System/Library/CoreServices/Classic Startup.app");
constexpr int kRowHeight = 30;

QFont systemFont(qreal points, bool bold)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}
} // namespace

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
    registerObservers();
    makeTextAttributes();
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

void ProcessWindowCtrl::makeTextAttributes()
{
    pidTextAtributes.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    pidTextAtributes.baselineOffset = -10.0;
    cpuTextAtributes.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    cpuTextAtributes.firstLineHeadIndent = 2.0;
    cpuTextAtributes.baselineOffset = -10.0;
    nameTextAtributes.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    nameTextAtributes.firstLineHeadIndent = 2.0;
    nameTextAtributes.baselineOffset = -8.0;
    memoryTextAtributes.hasFont = true;
    memoryTextAtributes.font = systemFont(11, true);
}

void ProcessWindowCtrl::createTableColumnsAndCells()
{
    // The columns and their order come from the window description once it
    // is loaded; until then the full set, so the model can be queried.
    QStringList ids{icon_Column_id,        pid_Column_id, name_Column_id,
                    stopAndPlay_Column_id, cpu_Column_id, memory_Column_id};
    QStringList titles, widths;
    if (ui_) {
        const QStringList fromUi = ui_->processTable->property("columnIdentifiers").toStringList();
        if (!fromUi.isEmpty())
            ids = fromUi;
        titles = ui_->processTable->property("columnTitles").toStringList();
        widths = ui_->processTable->property("columnWidths").toStringList();
    }
    columns_.clear();
    for (int i = 0; i < ids.size(); ++i) {
        TableCell cell;
        cell.identifier = ids.at(i);
        // The description still carries the old status column; it has no
        // cell of its own any more.
        if (cell.identifier == status_Column_id)
            continue;
        cell.title = i < titles.size() ? NSLocalizedString(titles.at(i)) : QString();
        if (cell.title.isEmpty() && !titles.value(i).isEmpty())
            cell.title = titles.at(i);
        cell.width = i < widths.size() ? widths.at(i).toInt() : 0;
        if (cell.identifier == icon_Column_id || cell.identifier == stopAndPlay_Column_id ||
            cell.identifier == memory_Column_id) {
            cell.kind = TableCell::ImageCell;
            cell.alignment = Qt::AlignCenter;
            if (cell.identifier == memory_Column_id)
                cell.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        } else if (cell.identifier == pid_Column_id) {
            cell.font = systemFont(9, false);
            cell.alignment = Qt::AlignCenter;
            cell.attributes = &pidTextAtributes;
        } else if (cell.identifier == name_Column_id) {
            cell.font = systemFont(13, true);
            cell.alignment = Qt::AlignLeft | Qt::AlignVCenter;
            cell.attributes = &nameTextAtributes;
        } else if (cell.identifier == cpu_Column_id) {
            cell.font = systemFont(11, false);
            cell.alignment = Qt::AlignCenter;
            cell.attributes = &cpuTextAtributes;
        } else {
            cell.font = systemFont(11, false);
        }
        if (cell.identifier == memory_Column_id && cell.width > 0) {
            const QSizeF natural = memoryPictures_.pictureSize();
            cell.width = std::max(cell.width, int(std::ceil(natural.width())) + 8);
        }
        columns_.append(cell);
    }
}

int ProcessWindowCtrl::columnIndexForIdentifier(const QString &identifier) const
{
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).identifier == identifier)
            return i;
    return -1;
}

const TableCell *ProcessWindowCtrl::cellForColumn(int column) const
{
    if (column < 0 || column >= columns_.size())
        return nullptr;
    return &columns_.at(column);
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
    processTable_->setSortingEnabled(false);
    processTable_->verticalHeader()->hide();
    processTable_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const qreal cellHeight = memoryPictures_.pictureSize().height();
    processTable_->verticalHeader()->setDefaultSectionSize(
        std::max(kRowHeight, int(std::ceil(cellHeight)) + 4));
    processTable_->setIconSize(QSize(24, 24));
    processTable_->setTextElideMode(Qt::ElideRight);

    QHeaderView *header = processTable_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(20);
    for (int i = 0; i < columns_.size(); ++i) {
        const TableCell &c = columns_.at(i);
        if (c.width > 0) {
            header->setSectionResizeMode(i, QHeaderView::Fixed);
            header->resizeSection(i, c.width);
        } else {
            header->setSectionResizeMode(i, QHeaderView::Stretch);
        }
    }
    // Clicked, not pressed: the header flips its own indicator on release,
    // and ours must be the one that stays.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (const TableCell *c = cellForColumn(section))
            tableViewMouseDownInHeaderOfTableColumn(processTable_, c->identifier);
    });
    connect(processTable_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { doubleClick(index.isValid() ? index.row() : -1); });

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
        // Never mapped off screen (window managers pull such windows back):
        // it is laid out and drawn once into a picture, so fonts, icons and
        // the table's first rendering are ready for the first slide.
        QWidget *content = shellWindow->contentView();
        const QSizeF size = content->size();
        shellWindow->setFrame(QRectF(QPointF(-10 * size.width(), -10 * size.height()), size),
                              false);
        content->ensurePolished();
        (void)content->grab();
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

int ProcessWindowCtrl::timerIntervalMsec(float periodSeconds, const char *timerName)
{
    static QSet<QString> warned;
    constexpr float kMinimum = 0.05f;
    constexpr float kMaximum = float(INT_MAX / 1000);
    float period = periodSeconds;
    // A period of 0 or less (or NaN) nothing prevents in the store would
    // make the timer fire back to back and eat a processor.
    if (!(period >= kMinimum))
        period = kMinimum;
    else if (period > kMaximum)
        period = kMaximum;
    if (period != periodSeconds && !warned.contains(QLatin1String(timerName))) {
        warned.insert(QLatin1String(timerName));
        NSLog("%s: a period of %g s cannot be used; running every %g s", timerName,
              double(periodSeconds), double(period));
    }
    return std::max(1, int(std::lround(double(period) * 1000.0)));
}

void ProcessWindowCtrl::initTimers()
{
    AppController::ensureLoaded();
    stopTimers();
    updateTimer_ = new QTimer(this);
    updateTimer_->setObjectName(QStringLiteral("updateTimer"));
    updateTimer_->setInterval(timerIntervalMsec(p_UpdatePeriod, "updateTimer"));
    connect(updateTimer_, &QTimer::timeout, this, &ProcessWindowCtrl::updateByTimer);
    updateCpuUsageTimer_ = new QTimer(this);
    updateCpuUsageTimer_->setObjectName(QStringLiteral("updateCpuUsageTimer"));
    updateCpuUsageTimer_->setInterval(
        timerIntervalMsec(p_UpdateCpuVectorPeriod, "updateCpuUsageTimer"));
    connect(updateCpuUsageTimer_, &QTimer::timeout, this,
            &ProcessWindowCtrl::updateCpuUsageByTimer);
    updateMempryUsageTimer_ = new QTimer(this);
    updateMempryUsageTimer_->setObjectName(QStringLiteral("updateMempryUsageTimer"));
    updateMempryUsageTimer_->setInterval(
        timerIntervalMsec(p_UpdateMemoryPeriod, "updateMempryUsageTimer"));
    connect(updateMempryUsageTimer_, &QTimer::timeout, this,
            &ProcessWindowCtrl::updateMemoryUsageByTimer);
    updateTimer_->start();
    updateCpuUsageTimer_->start();
    updateMempryUsageTimer_->start();
}

void ProcessWindowCtrl::stopTimers()
{
    for (QTimer **t : {&updateTimer_, &updateCpuUsageTimer_, &updateMempryUsageTimer_}) {
        if (*t) {
            (*t)->stop();
            (*t)->deleteLater();
            *t = nullptr;
        }
    }
}

void ProcessWindowCtrl::updateByTimer()
{
    updateGUI();
    if (cpuField_)
        cpuField_->setText(
            QStringLiteral("%1%").arg(int(std::trunc(cpuUsageForAppAtIndex(-1) * 100.0))));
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
    visibleProcessArray_.clear();
    visibleProcessArray_.reserve(size_t(apps.size()) + 1);
    bool classicRowAdded = false;
    std::shared_ptr<AGProcess> classic;
    bool classicLooked = false;
    for (const QVariantMap &app : apps) {
        const int pid = app.value(NSApplicationProcessIdentifier).toInt();
        if (pid == -1) {
            if (!classicLooked) {
                classic = AGProcess::processForCommand(kClassicCommand);
                classicLooked = true;
            }
            if (!classic)
                continue;
            if (!classicRowAdded) {
                QVariantMap env;
                env.insert(NSApplicationProcessIdentifier, classic->processIdentifier());
                env.insert(NSApplicationPath, kClassicPath);
                env.insert(NSApplicationName, QStringLiteral("Classic"));
                visibleProcessArray_.emplace_back(env, classic);
                classicRowAdded = true;
            }
            visibleProcessArray_.emplace_back(app, classic);
            continue;
        }
        std::shared_ptr<AGProcess> process = AGProcess::initWithProcessIdentifier(pid);
        if (!process)
            continue; // ended between the listing and now; the next refresh settles it
        visibleProcessArray_.emplace_back(app, std::move(process));
    }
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
    int (*comparator)(const ProcessRow &, const ProcessRow &) = &DictionarySortable::sortByName;
    if (columnSelectedIdentifier_ == pid_Column_id) {
        comparator = &DictionarySortable::sortByPid;
    } else if (columnSelectedIdentifier_ == cpu_Column_id) {
        // One reading per row before the sort; the comparator only looks at
        // these, so the keys cannot move while the rows are being sorted.
        for (ProcessRow &row : visibleProcessArray_)
            row.sampleCPUUsage();
        comparator = &DictionarySortable::sortByCpu;
    } else if (columnSelectedIdentifier_ == memory_Column_id) {
        for (ProcessRow &row : visibleProcessArray_)
            row.sampleResidentMemorySize();
        comparator = &DictionarySortable::sortByMemory;
    }
    const size_t n = visibleProcessArray_.size();
    // When the table shows these very rows, they are moved in place. After a
    // rebuild (or when the table's count is off) the next reload resets the
    // table anyway and puts the selection back by application.
    const bool inPlace = model_ && !selection_.isRemembered() && model_->rowCount() == int(n);
    if (!inPlace)
        rememberSelection();
    std::vector<int> order(n); // order[k]: the row that goes to place k
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this, comparator](int a, int b) {
        return comparator(visibleProcessArray_[size_t(a)], visibleProcessArray_[size_t(b)]) < 0;
    });
    bool moved = false;
    for (size_t k = 0; k < n && !moved; ++k)
        moved = order[k] != int(k);
    if (!moved)
        return;
    std::vector<int> newRowOf(n);
    for (size_t k = 0; k < n; ++k)
        newRowOf[size_t(order[k])] = int(k);
    auto reorder = [this, &order, &newRowOf, n] {
        std::vector<ProcessRow> sorted;
        sorted.reserve(n);
        for (int from : order)
            sorted.push_back(std::move(visibleProcessArray_[size_t(from)]));
        visibleProcessArray_ = std::move(sorted);
        // The window's sums move with their rows, so entry i stays row i's
        // until the caller begins the next window.
        samplingWindow_.reorder(order, newRowOf);
    };
    if (inPlace)
        model_->reorderRows(newRowOf, reorder);
    else
        reorder();
}

void ProcessWindowCtrl::initCpuVector()
{
    samplingWindow_.begin(uint32_t(visibleProcessArray_.size()));
    updateCpuVector();
}

void ProcessWindowCtrl::updateCpuVector()
{
    samplingWindow_.addRowShares(visibleProcessArray_);
    updateSystemCpuUsage();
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
    samplingWindow_.begin(uint32_t(visibleProcessArray_.size()));
    samplingWindow_.forgetHeaviestRow();
    redrawAtNextSample_ = true;
    updateGUI();
}

void ProcessWindowCtrl::updateSystemCpuUsage()
{
    if (!menuMeterCPUStats)
        return;
    // A new sampling window takes its first sample right after the last one
    // of the window before (the display tick and the sampling tick fire
    // together). The kernel's tick counters have not moved in between, so
    // that reading would add a 0 and pull every mean down by one sample in
    // seven. A reading that soon repeats the previous sample instead, as a
    // process's share does.
    constexpr qint64 kTooSoonMs = 50;
    if (lastSystemSampleClock_.isValid() && lastSystemSampleClock_.elapsed() < kTooSoonMs) {
        samplingWindow_.addSystemLoad(lastSystemSample_);
        return;
    }
    const auto load = menuMeterCPUStats->currentLoad(true);
    if (!load)
        return;
    double sample = 0.0;
    for (const MenuMeterCPULoad &entry : *load)
        sample += entry.nice + entry.user + entry.system;
    samplingWindow_.addSystemLoad(sample);
    lastSystemSample_ = sample;
    lastSystemSampleClock_.start();
}

void ProcessWindowCtrl::handleApplicationsLaunched(const Notification &)
{
    reloadContents();
    // A launching application keeps growing for a while: follow its memory.
    for (int seconds : {10, 20, 30}) {
        auto *followUp = new QTimer(this);
        followUp->setObjectName(QStringLiteral("memoryFollowUp"));
        followUp->setSingleShot(true);
        followUp->setInterval(seconds * 1000);
        connect(followUp, &QTimer::timeout, this, &ProcessWindowCtrl::updateMemoryUsageByTimer);
        connect(followUp, &QTimer::timeout, followUp, &QObject::deleteLater);
        followUp->start();
    }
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
    memoryCellsCache_.clear();
    uint64_t largest = 0;
    for (ProcessRow &row : visibleProcessArray_)
        largest = std::max(largest, row.sampleResidentMemorySize());
    const uint64_t largestMB = largest >> 20;
    const qreal dpr = processTable_ ? processTable_->devicePixelRatioF()
                      : qApp        ? qApp->devicePixelRatio()
                                    : 1.0;
    for (const ProcessRow &row : visibleProcessArray_) {
        // An unreadable size gets no picture rather than a bogus one.
        if (!row.residentSizeKnown())
            continue;
        memoryCellsCache_.insert(QString::number(row.processIdentifier()),
                                 memoryPicture(row.residentSizeSnapshot() >> 20, largestMB, dpr));
    }
}

int64_t ProcessWindowCtrl::pagingFigure(int64_t pageins, int64_t pageouts)
{
    // 64-bit, so twice the page-ins cannot overflow; no page traffic at the
    // point where the divisor vanishes means no paging figure: 0.
    const int64_t pageIns = 2 * pageins;
    const int64_t pageOuts = pageouts;
    const int64_t divisor = pageIns - pageOuts;
    if (divisor == 0)
        return 0;
    return 100 - (pageIns / divisor) * 100;
}

void ProcessWindowCtrl::updateTotalMemory()
{
    if (!menuMeterMemStats)
        return;
    const auto stats = menuMeterMemStats->getMemStats();
    if (!stats)
        return;
    const int64_t figure = pagingFigure(stats->pageins, stats->pageouts);
    const int64_t total = int64_t(stats->total);
    const int64_t used = int64_t(stats->used);
    if (efficencyField_)
        efficencyField_->setText(QStringLiteral("%1%").arg(figure));
    if (totalMemoryField_)
        totalMemoryField_->setText(QStringLiteral("%1MB").arg(total));
    if (usedMemoryField_)
        usedMemoryField_->setText(QStringLiteral("%1MB").arg(used));
    if (totalMemoryBarImage_) {
        // No installed memory reads as no share, not as a division by zero.
        totalMemoryBarImage_->setUsedMemory(total > 0 ? float(used * 100 / total) : 0.0f);
        totalMemoryBarImage_->setSwappedMemory(float(figure));
    }
}

void ProcessWindowCtrl::updateMemoryUsageByTimer()
{
    initMemoryCells();
    updateTotalMemory();
}

// --- data source --------------------------------------------------------------

int ProcessWindowCtrl::numberOfRowsInTableView(QTableView *) const
{
    return int(visibleProcessArray_.size());
}

QString ProcessWindowCtrl::cpuCellText(double mean)
{
    if (mean == 0.0)
        return QString();
    const double percent = mean * 100.0;
    // Four significant digits, never an exponent and no fixed decimals.
    if (std::fabs(percent) >= 1000.0)
        return QString::number(percent, 'f', 0);
    // 'g' alone switches to an exponent below 0.0001 ("5e-05"), which a
    // short-lived wake-up of an idle process reaches: round to four digits
    // first, then write that value out in full.
    const double rounded = QString::number(percent, 'g', 4).toDouble();
    return QString::number(rounded, 'f', QLocale::FloatingPointShortest);
}

QVariant ProcessWindowCtrl::tableViewObjectValueForTableColumnRow(QTableView *,
                                                                  const QString &columnIdentifier,
                                                                  int row) const
{
    if (row < 0 || size_t(row) >= visibleProcessArray_.size())
        return {};
    const ProcessRow &r = visibleProcessArray_[size_t(row)];
    if (columnIdentifier == icon_Column_id)
        return imageCache ? imageCache->iconForFile(r.applicationPath()) : QIcon();
    if (columnIdentifier == pid_Column_id)
        return r.processIdentifier() == -1 ? QStringLiteral("Classic")
                                           : QString::number(r.processIdentifier());
    if (columnIdentifier == name_Column_id)
        return r.applicationName();
    if (columnIdentifier == stopAndPlay_Column_id) {
        if (row == samplingWindow_.cpuBurstAppAtIndex())
            return cpuBurstImage_;
        if (stoppedProcess_.contains(r.processIdentifier()))
            return stopImage_;
        return {};
    }
    if (columnIdentifier == cpu_Column_id)
        return cpuCellText(cpuUsageForAppAtIndex(row));
    if (columnIdentifier == memory_Column_id) {
        auto it = memoryCellsCache_.constFind(QString::number(r.processIdentifier()));
        return it == memoryCellsCache_.constEnd() ? QVariant() : QVariant(*it);
    }
    return QStringLiteral("err");
}

void ProcessWindowCtrl::updateSortIndicator()
{
    if (!processTable_)
        return;
    QHeaderView *header = processTable_->horizontalHeader();
    const int section = columnIndexForIdentifier(columnSelectedIdentifier_);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    if (section >= 0)
        header->setSortIndicator(section, columnSortDirection == kAscendingSort
                                              ? Qt::AscendingOrder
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

bool ProcessWindowCtrl::isHideOthersChord(Qt::KeyboardModifiers modifiers, bool capsLockOn)
{
    return !capsLockOn && modifiers == (Qt::MetaModifier | Qt::AltModifier);
}

bool ProcessWindowCtrl::currentModifiersAreHideOthersChord() const
{
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    // Qt keeps Caps Lock out of its modifiers; the X server still knows.
    return isHideOthersChord(mods, X11Display::capsLockOn());
}

void ProcessWindowCtrl::bringForward(const QString &path, bool hideOthersFirst)
{
    Workspace *workspace = ws ? ws : Workspace::sharedWorkspace();
    if (!workspace)
        return;
    if (hideOthersFirst) {
        workspace->hideOtherApplications();
        NSLog("hide all");
    }
    workspace->launchApplication(path);
}

void ProcessWindowCtrl::doubleClick(int clickedRow)
{
    if (clickedRow < 0 || size_t(clickedRow) >= visibleProcessArray_.size())
        return;
    const QString path = visibleProcessArray_[size_t(clickedRow)].applicationPath();
    bringForward(path, currentModifiersAreHideOthersChord());
}

void ProcessWindowCtrl::keyDown(QKeyEvent *event, OrbImprovedTableView *forTableView)
{
    if (!event || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter))
        return;
    OrbImprovedTableView *table = forTableView ? forTableView : processTable_;
    const int row = table ? table->selectedRow() : -1;
    if (row < 0 || size_t(row) >= visibleProcessArray_.size())
        return;
    bringForward(visibleProcessArray_[size_t(row)].applicationPath(), true);
}

// --- actions ------------------------------------------------------------------

QVariantList ProcessWindowCtrl::getArrayOfApplicationPidSelected() const
{
    QVariantList pids;
    if (!processTable_ || !processTable_->selectionModel())
        return pids;
    QModelIndexList rows = processTable_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : rows) {
        if (size_t(index.row()) < visibleProcessArray_.size())
            pids.append(visibleProcessArray_[size_t(index.row())].processIdentifier());
    }
    return pids;
}

void ProcessWindowCtrl::stop()
{
    stopAllowed(getArrayOfApplicationPidSelected(), true);
}

void ProcessWindowCtrl::play()
{
    playTheseApps(getArrayOfApplicationPidSelected());
}

void ProcessWindowCtrl::kill()
{
    if (getArrayOfApplicationPidSelected().isEmpty()) {
        QApplication::beep();
        return;
    }
    OrbBeginAlertSheetWithDontShowAgain(
        key_alwaysAskB4Killing, NSLocalizedString(QStringLiteral("AreYouSureToKill")),
        NSLocalizedString(QStringLiteral("YesKill")), NSLocalizedString(QStringLiteral("Cancel")),
        QString(), processWindow_, this, "didEndKill", "didDismissKill", nullptr,
        NSLocalizedString(QStringLiteral("YouWillLoseEverything")));
}

void ProcessWindowCtrl::didEndKill(QWidget *, int returnCode, void *)
{
    if (returnCode != 1)
        return;
    const QVariantList pids = getArrayOfApplicationPidSelected();
    if (core && !pids.isEmpty())
        core->killTheseApps(pids);
    updateGUI();
}

void ProcessWindowCtrl::update()
{
    reloadContents();
}

void ProcessWindowCtrl::rememberSelection()
{
    selection_.remember(processTable_ ? processTable_->selectionModel() : nullptr,
                        visibleProcessArray_);
}

void ProcessWindowCtrl::restoreSelection()
{
    selection_.restore(processTable_ ? processTable_->selectionModel() : nullptr, model_,
                       int(columns_.size()) - 1, visibleProcessArray_);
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

// --- actions on named applications ----------------------------------------------

void ProcessWindowCtrl::stopTheseApps(const QVariantList &pids)
{
    stopAllowed(pids, false);
}

void ProcessWindowCtrl::stopAllowed(QVariantList pids, bool beepOnRefusal)
{
    // Never our own process (frozen, Marvane could not draw the window that
    // resumes it, and it would keep the watchdog waiting on its lock), nor
    // the desktop's own processes or another user's.
    const int self = int(getpid());
    const qsizetype before = pids.size();
    pids.removeIf([self](const QVariant &pid) {
        return pid.toInt() == self || !Engine::refusalToStop(pid.toInt()).isEmpty();
    });
    if (beepOnRefusal && pids.size() != before)
        QApplication::beep();
    for (const QVariant &pid : pids)
        stoppedProcess_.insert(pid.toInt());
    if (core && !pids.isEmpty())
        core->stopTheseApps(pids);
    updateGUI();
}

void ProcessWindowCtrl::playTheseApps(const QVariantList &pids)
{
    for (const QVariant &pid : pids)
        stoppedProcess_.remove(pid.toInt());
    if (core && !pids.isEmpty())
        core->playTheseApps(pids);
    updateGUI();
}

void ProcessWindowCtrl::killTheseApps(const QVariantList &pids)
{
    if (core && !pids.isEmpty())
        core->killTheseApps(pids);
    updateGUI();
}
