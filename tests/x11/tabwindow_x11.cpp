// SPDX-License-Identifier: MIT
// The preferences window on a real X server with a window manager
// (scripts/run-under-x): a two-page preferences window whose second page is
// chosen with the pointer grows to that page with its top edge in place, and
// the page gets exactly the size it asked for under the real style and
// toolbar. With MARVANE_SCREENSHOT set to a file name, the window on its
// second page is written there (`import -window root`).
#include "app-services/OrbApp.h"
#include "foundation/UserDefaults.h"
#include "interface/OrbPreferencesCtrl.h"
#include "interface/OrbTabToolbarWindowItem.h"
#include "support/ProcessHelpers.h"
#include "support/QtTestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// One test works a preferences window through the window system instead of calling its controller.
// It clicks the second toolbar button with xdotool, then polls until the page, its size and the
// window's top edge have settled. TwoPagePreferences builds both pages and keeps a pointer to the
// second, which the test compares with the window's central widget. Settings, configuration
// directory and application state are shared by the whole process, so they are pointed at a
// temporary directory before the window opens and put back at the end.
constexpr int kDeadlineMs = 5000;

class TwoPagePreferences : public OrbPreferencesCtrl
{
    Q_OBJECT
public:
    // Null until the description below is asked for, and replaced by a new widget if it is asked
    // for again.
    QWidget *second = nullptr;

    std::optional<QList<OrbTabToolbarWindowItem *>>
    tabToolbarDescriptionForWindow(OrbTabToolbarWindow *window) override
    {
        Q_UNUSED(window);
        QWidget *general = frameworkSettingsView();
        general->resize(340, 140);
        second = new QWidget;
        auto *layout = new QVBoxLayout(second);
        layout->addWidget(new QLabel(QStringLiteral("Refresh every (seconds):")));
        layout->addWidget(new QSpinBox);
        layout->addStretch();
        // This page is 80 pixels wider and 120 taller than the first one (420x260 against
        // 340x140), so choosing it has to change the size of the window's contents.
        second->resize(420, 260);
        return QList<OrbTabToolbarWindowItem *>{
            OrbTabToolbarWindowItem::tabToolBarItemWithLabel(QStringLiteral("General"),
                                                             frameworkSettingsIcon(), general),
            OrbTabToolbarWindowItem::tabToolBarItemWithLabel(
                QStringLiteral("Timers"), QIcon::fromTheme(QStringLiteral("chronometer")), second)};
    }

protected:
    QString windowTitlePrefix() const override { return QStringLiteral("Preferences: "); }
};

TEST(TabWindowX11, PointerChosenPageSizesTheWindowTopEdgeFixed)
{
    ensureQtApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    UserDefaults::resetStandardUserDefaults(dir.filePath(QStringLiteral("Marvane.conf")));
    OrbApp::resetForTesting();
    QApplication::setEffectEnabled(Qt::UI_General, true);

    TwoPagePreferences *prefs = OrbPreferencesCtrl::openPreferences<TwoPagePreferences>();
    ASSERT_NE(prefs, nullptr);
    OrbTabToolbarWindow *w = prefs->preferencesWindow();
    w->move(200, 120);
    ASSERT_TRUE(spinUntil([&] { return w->isActiveWindow(); }, kDeadlineMs));
    // An active window may still have geometry events on the way from the window manager. The top
    // edge read next is the reference for the last check, so it must be taken at rest.
    spinEventLoop(300);
    const int top = w->frameGeometry().top();

    // Tab 1 is "Timers". The click needs the button that the toolbar made for that action, since
    // only a widget has a place on the screen.
    QWidget *button = w->tabToolBar()->widgetForAction(w->infoTabs().at(1));
    ASSERT_NE(button, nullptr);
    const QPoint p = button->mapToGlobal(button->rect().center());
    // With --sync, xdotool waits for the pointer to have moved before it clicks, so the click
    // cannot land at the old place.
    ASSERT_TRUE(runToCompletion(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                 QString::number(p.x()), QString::number(p.y()),
                                 QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(spinUntil([&] { return w->centralWidget() == prefs->second; }, kDeadlineMs));
    ASSERT_TRUE(spinUntil([&] { return prefs->second->size() == QSize(420, 260); }, kDeadlineMs))
        << prefs->second->width() << "x" << prefs->second->height();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Preferences: Timers"));
    // Polled, because the frame may pass through other positions while the new size is being
    // applied.
    EXPECT_TRUE(spinUntil([&] { return w->frameGeometry().top() == top; }, kDeadlineMs))
        << w->frameGeometry().top() << " != " << top;

    spinEventLoop(300);
    const QByteArray shot = qgetenv("MARVANE_SCREENSHOT");
    if (!shot.isEmpty())
        runToCompletion(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QString::fromLocal8Bit(shot)});

    OrbPreferencesCtrl::resetForTesting();
    OrbApp::resetForTesting();
    UserDefaults::resetStandardUserDefaults();
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

} // namespace

#include "tabwindow_x11.moc"
