// SPDX-License-Identifier: MIT
#include "interface/OrbTabToolbarWindow.h"

#include "foundation/NSLog.h"
#include "interface/OrbTabToolbarWindowItem.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEasingCurve>
#include <QKeySequence>
#include <QLabel>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Runs a window whose central widget alternates between pages and an in-between view. Construction
// gathers the pages from the delegate, builds the toolbar from them and picks the first. A switch
// goes through enableTabWithLabel, which puts up the in-between view and changes the geometry, and
// ends in finishSwitch, which puts the page in. nameTabSelected_ and resize_ carry the state from
// one switch to the next. infoTabs_ must be filled before the toolbar is installed.
constexpr int kIconSide = 32;
constexpr int kShortcutPages = 9;
} // namespace

OrbTabToolbarWindow::OrbTabToolbarWindow(const QString &title,
                                         OrbTabToolbarWindowDelegate *delegate, QWidget *parent)
    : QMainWindow(parent), delegate_(delegate)
{
    // awakeFromNib reads this back as titlePrefix_ before the first switch overwrites it. No
    // separator is added later: "Settings: " and "General" give "Settings: General".
    setWindowTitle(title);

    // What the window shows while it resizes: the coming page's icon and label.
    auto *between = new QWidget(this);
    auto *layout = new QVBoxLayout(between);
    iconOfTab_ = new QLabel(between);
    iconOfTab_->setAlignment(Qt::AlignCenter);
    labelOfTab_ = new QLabel(between);
    labelOfTab_->setAlignment(Qt::AlignCenter);
    labelOfTab_->setTextFormat(Qt::PlainText);
    layout->addStretch();
    layout->addWidget(iconOfTab_);
    layout->addWidget(labelOfTab_);
    layout->addStretch();
    setCentralWidget(between);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    // Comes last because it needs the labels and the central widget. The delegate is therefore
    // called while this constructor is still running.
    awakeFromNib();
}

OrbTabToolbarWindow::~OrbTabToolbarWindow()
{
    if (resize_)
        resize_->stop();
}

void OrbTabToolbarWindow::awakeFromNib()
{
    inBetweenIconAndLabel_ = centralWidget();
    inBetweenNothgView_ = new QWidget(this);
    // An explicit hide is needed, since showing a window also shows its children that were not
    // hidden.
    inBetweenNothgView_->hide();
    setShowNothingInBetween(false);
    titlePrefix_ = windowTitle();

    loadTabs();
    // No delegate, no answer, an empty list and a list of nulls all end here, with tabToolBar_
    // still null.
    if (infoTabs_.isEmpty()) {
        NSLog("OrbFramework->OrbTabToolbarWindow->awakeFromNib: No Info about tab was provided "
              "(infoTabs==nil)");
        return;
    }
    installToolBar();
    // Follows installToolBar because the target height counts the toolbar and only a checkable
    // item can be marked as chosen.
    enableTabAtIndex(0);
}

void OrbTabToolbarWindow::loadTabs()
{
    if (!delegate_)
        return;
    const std::optional<QList<OrbTabToolbarWindowItem *>> tabs =
        delegate_->tabToolbarDescriptionForWindow(this);
    if (!tabs)
        return;
    for (OrbTabToolbarWindowItem *item : *tabs) {
        if (!item)
            continue;
        // The window owns what it shows from now on.
        item->setParent(this);
        if (QWidget *page = item->tabView()) {
            page->setParent(this);
            // Without this the page would appear on top of the others as soon as the window is
            // shown.
            page->hide();
        }
        infoTabs_.append(item);
    }
}

void OrbTabToolbarWindow::installToolBar()
{
    tabToolBar_ = new QToolBar(this);
    // toolbarHeightForWindow finds the bar by this name, so the two literals must stay the same.
    tabToolBar_->setObjectName(QStringLiteral("OrbTabToolbar"));
    tabToolBar_->setMovable(false);
    tabToolBar_->setFloatable(false);
    tabToolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tabToolBar_->toggleViewAction()->setEnabled(false);
    tabGroup_ = new QActionGroup(this);
    tabGroup_->setExclusive(true);

    int position = 0;
    for (const QString &identifier : toolbarDefaultItemIdentifiers()) {
        OrbTabToolbarWindowItem *item = toolbarItemForItemIdentifier(identifier);
        if (!item)
            continue;
        item->setCheckable(true);
        item->setEnabled(validateToolbarItem(item));
        tabGroup_->addAction(item);
        // Position 0 gets Ctrl+1 and position 8 gets Ctrl+9; a tenth page gets a button but no
        // shortcut.
        if (position < kShortcutPages) {
            item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + position)));
            item->setShortcutContext(Qt::WindowShortcut);
        }
        ++position;
        // Clicks and shortcuts emit triggered, setChecked does not, so enableTabAtIndex can mark
        // the button without starting a second switch.
        connect(item, &QAction::triggered, this, [this, item] { setToolbarItemAction(item); });
        tabToolBar_->addAction(item);
        // Tool bar buttons take no focus by default; Tab must reach them.
        if (QWidget *button = tabToolBar_->widgetForAction(item))
            button->setFocusPolicy(Qt::StrongFocus);
    }
    addToolBar(Qt::TopToolBarArea, tabToolBar_);
}

QStringList OrbTabToolbarWindow::toolbarDefaultItemIdentifiers() const
{
    QStringList ids;
    for (const OrbTabToolbarWindowItem *item : infoTabs_)
        ids << item->label();
    return ids;
}

QStringList OrbTabToolbarWindow::toolbarSelectableItemIdentifiers() const
{
    return toolbarDefaultItemIdentifiers();
}

OrbTabToolbarWindowItem *
OrbTabToolbarWindow::toolbarItemForItemIdentifier(const QString &identifier) const
{
    // The first match wins, so a later page with the same label cannot be reached by its
    // identifier.
    for (OrbTabToolbarWindowItem *item : infoTabs_)
        if (item->label() == identifier)
            return item;
    NSLog("OrbTabToolbarWindow->toolbar:itemForItemIdentifier: not tab for id found");
    return nullptr;
}

bool OrbTabToolbarWindow::validateToolbarItem(OrbTabToolbarWindowItem *item) const
{
    Q_UNUSED(item);
    return true;
}

void OrbTabToolbarWindow::setToolbarItemAction(OrbTabToolbarWindowItem *item)
{
    enableTabWithLabel(item);
}

int OrbTabToolbarWindow::toolbarHeightForWindow(const QMainWindow *window)
{
    if (!window)
        return 0;
    const QToolBar *bar = window->findChild<QToolBar *>(QStringLiteral("OrbTabToolbar"));
    // isHidden rather than !isVisible: in a window not yet shown the bar is not visible but must
    // still be counted.
    if (!bar || bar->isHidden())
        return 0;
    // Before the first layout the bar's height is a placeholder; the main
    // window's layout gives it exactly its size hint.
    return bar->sizeHint().height();
}

void OrbTabToolbarWindow::setShowNothingInBetween(bool nothing)
{
    showNothingInBetween_ = nothing;
    // Only chooses the view for the next switch; what is on screen now stays.
    inBetweenView_ = nothing ? inBetweenNothgView_ : inBetweenIconAndLabel_;
}

bool OrbTabToolbarWindow::animationsEnabled()
{
    // The platform theme sets this from the desktop's animation setting.
    return QApplication::isEffectEnabled(Qt::UI_General);
}

bool OrbTabToolbarWindow::isResizing() const
{
    // A finished animation lives on until its deferred deletion, so the pointer alone does not
    // prove that a resize is running.
    return resize_ && resize_->state() == QAbstractAnimation::Running;
}

void OrbTabToolbarWindow::enableTabWithLabel(OrbTabToolbarWindowItem *item)
{
    // The selection changes when a switch begins, so choosing the same page again during its
    // resize does nothing either.
    if (!item || item == nameTabSelected_)
        return;
    nameTabSelected_ = item;
    if (resize_) {
        // A switch during a resize starts from where that one stood.
        resize_->stop();
        // An animation stopped before its end does not emit finished, so finishSwitch is not
        // called for the abandoned page.
        resize_->deleteLater();
    }
    setContentView(inBetweenView_);

    labelOfTab_->setText(item->label());
    if (item->icon().isNull())
        NSLogString(
            QStringLiteral("OrbTabToolbarWindow: enableTabWithLabel: Icon for tab:%1 is null")
                .arg(item->label()));
    else
        iconOfTab_->setPixmap(item->icon().pixmap(kIconSide, kIconSide));

    // Qt's geometry is the client area with y growing downwards: the title
    // bar belongs to the window manager, and keeping y keeps the top edge.
    const QRect old = geometry();
    const QRect page = item->tabViewFrame();
    // Only the page's size is used, not its position: a 400 by 300 page under a 50 pixel toolbar
    // gives a window 400 by 350.
    targetGeometry_ =
        QRect(old.x(), old.y(), page.width(), page.height() + toolbarHeightForWindow(this));

    // The first page always comes this way, as the window is not visible during construction.
    // finishSwitch then runs before this method returns.
    if (!animationsEnabled() || !isVisible() || old == targetGeometry_) {
        setGeometry(targetGeometry_);
        finishSwitch(item);
        return;
    }
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kResizeMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(old);
    animation->setEndValue(targetGeometry_);
    connect(animation, &QPropertyAnimation::finished, this, [this, item, animation] {
        // Deletion is deferred because the animation is still emitting its signal here.
        animation->deleteLater();
        finishSwitch(item);
    });
    resize_ = animation;
    animation->start();
}

void OrbTabToolbarWindow::finishSwitch(OrbTabToolbarWindowItem *item)
{
    if (delegate_)
        delegate_->willDisplayTabWithLabel(item->label(), this);
    // An item without a page passes null, which setContentView ignores, so the in-between view
    // stays up.
    setContentView(item->tabView());
    if (titlePrefix_.isEmpty())
        setWindowTitle(item->label());
    else
        setWindowTitle(titlePrefix_ + item->label());
}

void OrbTabToolbarWindow::enableTabAtIndex(int index)
{
    if (index < 0 || index >= infoTabs_.size()) {
        NSLog("OrbTabToolbarWindow:enableTabAtIndex:%d return nil", index);
        return;
    }
    OrbTabToolbarWindowItem *item = infoTabs_.at(index);
    enableTabWithLabel(item);
    // A click has already checked the button; a call from code has not, and enableTabWithLabel
    // leaves the checked state alone.
    if (item->isCheckable())
        item->setChecked(true);
}

void OrbTabToolbarWindow::setContentView(QWidget *view)
{
    if (!view || centralWidget() == view)
        return;
    // takeCentralWidget keeps the old view alive; it stays a hidden child.
    if (QWidget *old = takeCentralWidget()) {
        old->hide();
        // takeCentralWidget passes ownership to the caller. Giving it back to the window lets the
        // view be put in again later and deletes it with the window.
        old->setParent(this);
        old->hide();
    }
    setCentralWidget(view);
    view->show();
}

QMenu *OrbTabToolbarWindow::createPopupMenu()
{
    // QMainWindow shows no context menu for a null result, so a right click cannot offer to hide
    // the toolbar.
    return nullptr;
}
