// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class OrbTabToolbarWindow;
class OrbTabToolbarWindowItem;
class QActionGroup;
class QLabel;
class QPropertyAnimation;
class QToolBar;

// What a tab toolbar window asks of its delegate.
class OrbTabToolbarWindowDelegate
{
public:
    virtual ~OrbTabToolbarWindowDelegate() = default;
    // The pages, in toolbar order; asked once, when the window is set up.
    // No answer leaves the window without toolbar or page.
    virtual std::optional<QList<OrbTabToolbarWindowItem *>>
    tabToolbarDescriptionForWindow(OrbTabToolbarWindow *window)
    {
        Q_UNUSED(window);
        return std::nullopt;
    }
    // At every page switch, once the window has its new size and before the
    // page is put in.
    virtual void willDisplayTabWithLabel(const QString &label, OrbTabToolbarWindow *window)
    {
        Q_UNUSED(label);
        Q_UNUSED(window);
    }
};

// A window with one exclusive toolbar button per page. Choosing a button
// resizes the window to the page (top edge fixed, animated unless the
// desktop turned animations off), showing the page's icon and label while
// it resizes, then shows the page. The window takes the items and their
// pages. Ctrl+1 ... Ctrl+9 choose the pages, Escape closes the window.
class OrbTabToolbarWindow : public QMainWindow
{
    Q_OBJECT
public:
    // `title` is the prefix of every page's title. Sets the window up at once
    // (asking `delegate` for its pages).
    explicit OrbTabToolbarWindow(const QString &title, OrbTabToolbarWindowDelegate *delegate,
                                 QWidget *parent = nullptr);
    ~OrbTabToolbarWindow() override;

    OrbTabToolbarWindowDelegate *tabDelegate() const { return delegate_; }

    void awakeFromNib();
    void loadTabs();
    void installToolBar();

    // Shows the page of `item` (an item, not a label).
    void enableTabWithLabel(OrbTabToolbarWindowItem *item);
    void enableTabAtIndex(int index);
    void setToolbarItemAction(OrbTabToolbarWindowItem *item);

    // Height a visible toolbar takes from the window, 0 without one.
    static int toolbarHeightForWindow(const QMainWindow *window);

    bool showNothingInBetween() const { return showNothingInBetween_; }
    void setShowNothingInBetween(bool nothing);

    // The toolbar's identifiers: the labels of the pages, in order.
    QStringList toolbarDefaultItemIdentifiers() const;
    QStringList toolbarSelectableItemIdentifiers() const;
    OrbTabToolbarWindowItem *toolbarItemForItemIdentifier(const QString &identifier) const;
    bool validateToolbarItem(OrbTabToolbarWindowItem *item) const;

    const QList<OrbTabToolbarWindowItem *> &infoTabs() const { return infoTabs_; }
    QToolBar *tabToolBar() const { return tabToolBar_; }
    QString titlePrefix() const { return titlePrefix_; }
    OrbTabToolbarWindowItem *nameTabSelected() const { return nameTabSelected_; }
    QWidget *inBetweenView() const { return inBetweenView_; }
    QLabel *labelOfTab() const { return labelOfTab_; }
    QLabel *iconOfTab() const { return iconOfTab_; }
    // The window's frame the last switch asked for (where a running
    // animation ends).
    QRect targetGeometry() const { return targetGeometry_; }
    bool isResizing() const;

    // Duration of the animated resize.
    static constexpr int kResizeMilliseconds = 200;

protected:
    QMenu *createPopupMenu() override; // no toolbar customisation

private:
    void setContentView(QWidget *view);
    void finishSwitch(OrbTabToolbarWindowItem *item);
    static bool animationsEnabled();

    OrbTabToolbarWindowDelegate *delegate_;
    QList<OrbTabToolbarWindowItem *> infoTabs_;
    QToolBar *tabToolBar_ = nullptr;
    QActionGroup *tabGroup_ = nullptr;
    QString titlePrefix_;
    OrbTabToolbarWindowItem *nameTabSelected_ = nullptr;
    QWidget *inBetweenView_ = nullptr;
    QWidget *inBetweenNothgView_ = nullptr;
    QWidget *inBetweenIconAndLabel_ = nullptr;
    QLabel *labelOfTab_ = nullptr;
    QLabel *iconOfTab_ = nullptr;
    bool showNothingInBetween_ = false;
    QPointer<QPropertyAnimation> resize_;
    QRect targetGeometry_;
};
