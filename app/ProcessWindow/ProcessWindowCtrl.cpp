// SPDX-License-Identifier: MIT
#include "ProcessWindowCtrl.h"

#include "AGProcess.h"
#include "AppController.h"
#include "Bundle.h"
#include "DictionarySortable.h"
#include "Engine.h"
#include "Globals.h"
#include "MemoryBarView.h"
#include "MenuMeterCPUStats.h"
#include "MenuMeterMemStats.h"
#include "NSLog.h"
#include "NotificationCenter.h"
#include "OrbAlertPanel.h"
#include "OrbImageCache.h"
#include "OrbImprovedTableView.h"
#include "OrbNamedImage.h"
#include "ProcessCellDelegate.h"
#include "ProcessTableModel.h"
#include "Workspace.h"
#include "ui_ProcessWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <unistd.h>

_sortDirection columnSortDirection = kAscendingSort;
std::vector<double> cpuVector;
uint32_t numberOfProcess = 0;
uint32_t numberOfTimesChecked = 0;
double totalSystemCpuUsage = 0.0;
int32_t cpuBurstAppAtIndex = kNoCpuBurstApp;

const QString pid_Column_id = QStringLiteral("pid");
const QString icon_Column_id = QStringLiteral("icon");
const QString name_Column_id = QStringLiteral("name");
const QString stopAndPlay_Column_id = QStringLiteral("playStopButton");
const QString cpu_Column_id = QStringLiteral("cpu");
const QString memory_Column_id = QStringLiteral("memory");
const QString status_Column_id = QStringLiteral("status");

int32_t MaxSizeBar = 100;
int32_t LengthBarFromLeft = 0;
int32_t LengthTextFromLeft = 8;

namespace {
const QString kClassicCommand = QStringLiteral("TruBlueEnvironment");
const QString kClassicPath = QStringLiteral("/System/Library/CoreServices/Classic Startup.app");
const QString kKillAlertKey = QStringLiteral("alwaysAskB4Killing");
// The picture's size when the background artwork is missing.
const QSizeF kFallbackMemoryCellSize(120, 26);
constexpr int kRowHeight = 30;

// Converts a rectangle given from the lower-left corner of a picture of
// `height` points, y upwards, to Qt's y-down coordinates. Drawing positions
// are stated the first way; only this turns them into the second.
QRectF yUpToYDown(const QRectF &r, qreal height)
{
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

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
    // The description is compiled in; this only fails if it lost its table.
    auto *ctrl = new ProcessWindowCtrl(window);
    return ctrl;
}

ProcessWindowCtrl::ProcessWindowCtrl(QWidget *window) : pendingWindow_(window)
{
    imageCache = OrbImageCache::sharedCacheCenter();
    menuMeterCPUStats = MenuMeterCPUStats::init();
    menuMeterMemStats = MenuMeterMemStats::init();
    memoryCellBackground_ = std::make_unique<OrbNamedImage>(QStringLiteral("memoryCellBackground"));
    progressAquaBar_ = std::make_unique<OrbNamedImage>(QStringLiteral("progressAquaBar"));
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
    if (processWindow && !processWindow->parent())
        delete processWindow;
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
            const QSizeF natural = memoryCellBackground_->isValid()
                                       ? memoryCellBackground_->naturalSize()
                                       : kFallbackMemoryCellSize;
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
    ui->setupUi(w);
    if (!ui->processTable) {
        NSLog("impossible to load the window description ProcessWindow");
        return false;
    }
    ui_ = std::move(ui);
    processWindow = w;
    processTable = ui_->processTable;
    processScrollView = ui_->processTable;
    cpuField = ui_->cpuField;
    efficencyField = ui_->efficencyField;
    totalMemoryField = ui_->totalMemoryField;
    usedMemoryField = ui_->usedMemoryField;
    totalMemoryBarImage = ui_->totalMemoryBarImage;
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
    return processWindow;
}

void ProcessWindowCtrl::awakeFromNib()
{
    createTableColumnsAndCells();

    model_ = new ProcessTableModel(this, processTable, this);
    processTable->setModel(model_);
    processTable->setItemDelegate(new ProcessCellDelegate(this, processTable));
    processTable->setDataSource(this);
    processTable->setDelegate(this);
    // Sorting is ours: header clicks go to tableViewMouseDownInHeaderOfTableColumn.
    processTable->setSortingEnabled(false);
    processTable->verticalHeader()->hide();
    processTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const qreal cellHeight = memoryCellBackground_->isValid()
                                 ? memoryCellBackground_->naturalSize().height()
                                 : kFallbackMemoryCellSize.height();
    processTable->verticalHeader()->setDefaultSectionSize(
        std::max(kRowHeight, int(std::ceil(cellHeight)) + 4));
    processTable->setIconSize(QSize(24, 24));
    processTable->setTextElideMode(Qt::ElideRight);

    QHeaderView *header = processTable->horizontalHeader();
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
            tableViewMouseDownInHeaderOfTableColumn(processTable, c->identifier);
    });
    connect(processTable, &QAbstractItemView::doubleClicked, this,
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
    w->move(-5000, -5000);
    showWindow();
}

void ProcessWindowCtrl::windowDidResize()
{
    // Scroll bars only while the content is larger than the view, either way.
    if (!processScrollView)
        return;
    processScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    processScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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
    updateTimer = new QTimer(this);
    updateTimer->setInterval(timerIntervalMsec(p_UpdatePeriod, "updateTimer"));
    connect(updateTimer, &QTimer::timeout, this, &ProcessWindowCtrl::updateByTimer);
    updateCpuUsageTimer = new QTimer(this);
    updateCpuUsageTimer->setInterval(
        timerIntervalMsec(p_UpdateCpuVectorPeriod, "updateCpuUsageTimer"));
    connect(updateCpuUsageTimer, &QTimer::timeout, this, &ProcessWindowCtrl::updateCpuUsageByTimer);
    updateMempryUsageTimer = new QTimer(this);
    updateMempryUsageTimer->setInterval(
        timerIntervalMsec(p_UpdateMemoryPeriod, "updateMempryUsageTimer"));
    connect(updateMempryUsageTimer, &QTimer::timeout, this,
            &ProcessWindowCtrl::updateMemoryUsageByTimer);
    updateTimer->start();
    updateCpuUsageTimer->start();
    updateMempryUsageTimer->start();
}

void ProcessWindowCtrl::stopTimers()
{
    for (QTimer **t : {&updateTimer, &updateCpuUsageTimer, &updateMempryUsageTimer}) {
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
    if (cpuField)
        cpuField->setText(
            QStringLiteral("%1%").arg(int(std::trunc(cpuUsageForAppAtIndex(-1) * 100.0))));
    if (columnSelectedIdentifier_ == cpu_Column_id) {
        sortTableView();
        updateGUI();
    }
    initCpuVector();
}

void ProcessWindowCtrl::updateCpuUsageByTimer()
{
    updateCpuVector();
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
    const bool inPlace = model_ && !selectionRemembered_ && model_->rowCount() == int(n);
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
        if (cpuVector.size() == n) {
            std::vector<double> sums(n);
            for (size_t k = 0; k < n; ++k)
                sums[k] = cpuVector[size_t(order[k])];
            cpuVector = std::move(sums);
            if (cpuBurstAppAtIndex >= 0 && size_t(cpuBurstAppAtIndex) < n)
                cpuBurstAppAtIndex = newRowOf[size_t(cpuBurstAppAtIndex)];
        }
    };
    if (inPlace)
        model_->reorderRows(newRowOf, reorder);
    else
        reorder();
}

void ProcessWindowCtrl::initCpuVector()
{
    numberOfProcess = uint32_t(visibleProcessArray_.size());
    cpuVector.assign(numberOfProcess, 0.0);
    numberOfTimesChecked = 0;
    totalSystemCpuUsage = 0.0;
    updateCpuVector();
}

void ProcessWindowCtrl::updateCpuVector()
{
    double heaviest = 0.0;
    int32_t heaviestRow = kNoCpuBurstApp;
    const uint32_t n = std::min<uint32_t>(numberOfProcess, uint32_t(visibleProcessArray_.size()));
    for (uint32_t i = 0; i < n; ++i) {
        // An unreadable share counts 0 (see ProcessRow::sampleCPUUsage).
        cpuVector[i] += visibleProcessArray_[i].sampleCPUUsage();
        if (cpuVector[i] > heaviest) {
            heaviest = cpuVector[i];
            heaviestRow = int32_t(i);
        }
    }
    updateSystemCpuUsage();
    cpuBurstAppAtIndex = heaviestRow;
    ++numberOfTimesChecked;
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
        totalSystemCpuUsage += lastSystemSample_;
        return;
    }
    const auto load = menuMeterCPUStats->currentLoad(true);
    if (!load)
        return;
    double sample = 0.0;
    for (const MenuMeterCPULoad &entry : *load)
        sample += entry.nice + entry.user + entry.system;
    totalSystemCpuUsage += sample;
    lastSystemSample_ = sample;
    lastSystemSampleClock_.start();
}

double ProcessWindowCtrl::cpuUsageForAppAtIndex(int index) const
{
    if (numberOfTimesChecked == 0)
        return 0.0;
    if (index < 0)
        return totalSystemCpuUsage / numberOfTimesChecked;
    // Callers pass a table row; one past the vector (a row the table still
    // shows while the list was rebuilt under it) reads nothing.
    if (size_t(index) >= cpuVector.size())
        return 0.0;
    return cpuVector[size_t(index)] / numberOfTimesChecked;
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

uint32_t ProcessWindowCtrl::memoryBarLength(uint64_t sizeMB, uint64_t largestMB)
{
    if (largestMB == 0)
        return 1;
    const uint64_t span = uint64_t(std::max(0, MaxSizeBar - LengthBarFromLeft));
    const uint64_t length = span * sizeMB / largestMB;
    return length == 0 ? 1 : uint32_t(length);
}

QPixmap ProcessWindowCtrl::memoryPicture(uint64_t sizeMB, uint64_t largestMB,
                                         qreal devicePixelRatio) const
{
    const QSizeF size = memoryCellBackground_->isValid() ? memoryCellBackground_->naturalSize()
                                                         : kFallbackMemoryCellSize;
    QPixmap picture(QSize(int(std::ceil(size.width() * devicePixelRatio)),
                          int(std::ceil(size.height() * devicePixelRatio))));
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPixmap background = memoryCellBackground_->pixmap(size, devicePixelRatio);
    if (!background.isNull())
        p.drawPixmap(QPointF(0, 0), background);

    const qreal h = size.height();
    const QRectF barUp(LengthBarFromLeft, 8, memoryBarLength(sizeMB, largestMB), 16);
    const QRectF bar = yUpToYDown(barUp, h);
    const QPixmap barImage = progressAquaBar_->pixmap(barUp.size(), devicePixelRatio);
    if (!barImage.isNull())
        p.drawPixmap(bar.topLeft(), barImage);
    else
        p.fillRect(bar, QColor(0x4a, 0x90, 0xe2));

    const QString text = QStringLiteral("%1 MB").arg(sizeMB);
    p.setFont(memoryTextAtributes.font);
    p.setPen(QColor(0x20, 0x20, 0x20));
    // The text's box sits on y = 8 from the bottom and is as high as the
    // bar, so the size reads centred on it.
    const QRectF textUp(LengthTextFromLeft, 8, size.width() - LengthTextFromLeft, barUp.height());
    p.drawText(yUpToYDown(textUp, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    return picture;
}

void ProcessWindowCtrl::initMemoryCells()
{
    memoryCellsCache_.clear();
    uint64_t largest = 0;
    for (ProcessRow &row : visibleProcessArray_)
        largest = std::max(largest, row.sampleResidentMemorySize());
    const uint64_t largestMB = largest >> 20;
    const qreal dpr = processTable ? processTable->devicePixelRatioF()
                      : qApp       ? qApp->devicePixelRatio()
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
    if (efficencyField)
        efficencyField->setText(QStringLiteral("%1%").arg(figure));
    if (totalMemoryField)
        totalMemoryField->setText(QStringLiteral("%1MB").arg(total));
    if (usedMemoryField)
        usedMemoryField->setText(QStringLiteral("%1MB").arg(used));
    if (totalMemoryBarImage) {
        // No installed memory reads as no share, not as a division by zero.
        totalMemoryBarImage->setUsedMemory(total > 0 ? float(used * 100 / total) : 0.0f);
        totalMemoryBarImage->setSwappedMemory(float(figure));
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
        if (row == cpuBurstAppAtIndex)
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
    if (!processTable)
        return;
    QHeaderView *header = processTable->horizontalHeader();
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
    bool capsLock = false;
    // Qt keeps Caps Lock out of its modifiers; the X server still knows.
    if (auto *x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t *c = x11->connection()) {
            const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            if (screen) {
                xcb_query_pointer_reply_t *reply =
                    xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
                if (reply) {
                    capsLock = reply->mask & XCB_MOD_MASK_LOCK;
                    free(reply);
                }
            }
        }
    }
    return isHideOthersChord(mods, capsLock);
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
    OrbImprovedTableView *table = forTableView ? forTableView : processTable;
    const int row = table ? table->selectedRow() : -1;
    if (row < 0 || size_t(row) >= visibleProcessArray_.size())
        return;
    bringForward(visibleProcessArray_[size_t(row)].applicationPath(), true);
}

// --- actions ------------------------------------------------------------------

QVariantList ProcessWindowCtrl::getArrayOfApplicationPidSelected() const
{
    QVariantList pids;
    if (!processTable || !processTable->selectionModel())
        return pids;
    QModelIndexList rows = processTable->selectionModel()->selectedRows();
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
    QVariantList pids = getArrayOfApplicationPidSelected();
    // Never our own process: frozen, Marvane could not draw the window that
    // resumes it, and it would keep the watchdog waiting on its lock.
    const int self = int(getpid());
    if (pids.removeAll(QVariant(self)) > 0)
        QApplication::beep();
    for (const QVariant &pid : pids)
        stoppedProcess_.insert(pid.toInt());
    if (core && !pids.isEmpty())
        core->stopTheseApps(pids);
    updateGUI();
}

void ProcessWindowCtrl::play()
{
    const QVariantList pids = getArrayOfApplicationPidSelected();
    for (const QVariant &pid : pids)
        stoppedProcess_.remove(pid.toInt());
    if (core && !pids.isEmpty())
        core->playTheseApps(pids);
    updateGUI();
}

void ProcessWindowCtrl::kill()
{
    if (getArrayOfApplicationPidSelected().isEmpty()) {
        QApplication::beep();
        return;
    }
    OrbBeginAlertSheetWithDontShowAgain(
        kKillAlertKey, NSLocalizedString(QStringLiteral("AreYouSureToKill")),
        NSLocalizedString(QStringLiteral("YesKill")), NSLocalizedString(QStringLiteral("Cancel")),
        QString(), processWindow, this, "didEndKill", "didDismissKill", nullptr,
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
    if (selectionRemembered_ || !processTable || !processTable->selectionModel())
        return;
    rememberedSelection_.clear();
    rememberedCurrent_ = -1;
    const QModelIndexList rows = processTable->selectionModel()->selectedRows();
    const int current = processTable->currentIndex().row();
    for (const QModelIndex &index : rows) {
        if (size_t(index.row()) >= visibleProcessArray_.size())
            continue;
        const ProcessRow &r = visibleProcessArray_[size_t(index.row())];
        if (index.row() == current)
            rememberedCurrent_ = int(rememberedSelection_.size());
        rememberedSelection_.append({r.processIdentifier(), r.applicationPath()});
    }
    selectionRemembered_ = true;
}

void ProcessWindowCtrl::restoreSelection()
{
    if (!processTable || !processTable->selectionModel())
        return;
    QItemSelection selection;
    QModelIndex current;
    const int lastColumn = int(columns_.size()) - 1;
    for (int i = 0; i < rememberedSelection_.size(); ++i) {
        const auto &key = rememberedSelection_.at(i);
        for (size_t row = 0; row < visibleProcessArray_.size(); ++row) {
            const ProcessRow &r = visibleProcessArray_[row];
            if (r.processIdentifier() == key.first && r.applicationPath() == key.second) {
                const QModelIndex left = model_->index(int(row), 0);
                selection.select(left, model_->index(int(row), lastColumn));
                if (i == rememberedCurrent_ || !current.isValid())
                    current = left;
                break;
            }
        }
    }
    QItemSelectionModel *sm = processTable->selectionModel();
    if (current.isValid())
        sm->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    sm->select(selection, QItemSelectionModel::ClearAndSelect);
}

void ProcessWindowCtrl::updateGUI()
{
    if (!model_) {
        selectionRemembered_ = false;
        return;
    }
    if (selectionRemembered_) {
        model_->reloadStructure();
        restoreSelection();
        selectionRemembered_ = false;
        rememberedSelection_.clear();
    } else {
        model_->reloadValues();
    }
}

// --- actions on named applications ----------------------------------------------

void ProcessWindowCtrl::stopTheseApps(const QVariantList &pids)
{
    QVariantList list = pids;
    // As the stop button: never our own process.
    list.removeAll(QVariant(int(getpid())));
    for (const QVariant &pid : list)
        stoppedProcess_.insert(pid.toInt());
    if (core && !list.isEmpty())
        core->stopTheseApps(list);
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
