// SPDX-License-Identifier: MIT
#include "app-services/OrbUtility.h"

#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The arguments this test program runs with, as a relaunch must pass them
// on: blanks, quotes, an empty one and shell characters included.
const char *const kArguments[] = {"two words", "it's \"quoted\"", "", "--flag=$HOME;ls", "*"};

// This program's own application, made with the arguments above.
void ensureApplicationWithArguments()
{
    // The guard makes repeated calls harmless. SetUp asks for the application before each test,
    // while Qt allows one QCoreApplication per process.
    if (QCoreApplication::instance())
        return;
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so the count,
    // the bytes and the pointer array are all static. The program name and five arguments fill 6
    // of the 8 slots, which leaves argv[6] null as the end mark. Growing kArguments past six
    // entries would lose that mark, and past seven would overrun the array.
    static int argc = 1 + static_cast<int>(std::size(kArguments));
    static QList<QByteArray> storage;
    static char *argv[8] = {};
    storage << "orbutility-relaunch";
    for (const char *a : kArguments)
        storage << a;
    // The non-const data() yields writable bytes that storage owns, as argv's type asks. The list
    // must stay as it is from here on.
    for (qsizetype i = 0; i < storage.size(); ++i)
        argv[i] = storage[i].data();
    // Left alive until the process ends, so later tests find it through the check at the top.
    new QApplication(argc, argv);
}

// One launch request as the starter received it; the tests compare it with this process's own path
// and arguments.
struct Start {
    QString program;
    QStringList arguments;
};

// Puts a recording starter in place of a real launch and keeps the defaults file and the bundles
// in a temporary folder. Each test sees its requests in starts and picks the starter's answer
// through startSucceeds.
class RelaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApplicationWithArguments();
        ASSERT_TRUE(dir.isValid());
        // Stored choices go to a file in the temporary folder, not to the user's own. The second
        // test opens the same path again to see what was written.
        UserDefaults::resetStandardUserDefaults(dir.filePath(QStringLiteral("defaults.conf")));
        // The lambda holds this and reads startSucceeds at the moment of the call, so a test can
        // change the answer between calls. TearDown has to take it out again before the fixture is
        // gone.
        OrbSetRelaunchStarter([this](const QString &program, const QStringList &arguments) {
            starts.append({program, arguments});
            return startSucceeds;
        });
    }
    void TearDown() override
    {
        OrbSetRelaunchStarter({});
        Bundle::setMainBundlePath({});
        UserDefaults::resetStandardUserDefaults();
    }

    // A bundle of its own per call (the main bundle keeps what it read).
    QString makeBundle(const std::optional<QByteArray> &uiElement, bool withPlist = true)
    {
        // The counter rises before use, so the first bundle is b1/Marvane.app and the next
        // b2/Marvane.app.
        const QString path = dir.filePath(QStringLiteral("b%1/Marvane.app").arg(++bundles));
        QDir().mkpath(path + QStringLiteral("/Contents"));
        if (withPlist) {
            QFile f(path + QStringLiteral("/Contents/Info.plist"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                    "<key>CFBundleExecutable</key><string>Marvane</string>\n");
            // An unset uiElement leaves the key out altogether, which is a different case from a
            // value of "0". Without a plist the argument has no effect.
            if (uiElement)
                f.write("<key>NSUIElement</key><string>" + *uiElement + "</string>\n");
            f.write("</dict>\n</plist>\n");
        }
        Bundle::setMainBundlePath(path);
        return path;
    }

    QTemporaryDir dir;
    QList<Start> starts;
    bool startSucceeds = true;
    int bundles = 0;
};

TEST_F(RelaunchTest, TaskbarEntryFollowsTheStoredChoiceElseInfoPlist)
{
    struct Case {
        const char *name;
        bool withPlist;
        std::optional<QByteArray> plist;
        std::optional<QString> stored;
        // The inverse of the NSUIElement value: "1" means no taskbar entry, "0" means there is
        // one.
        bool visible;
    };
    const Case cases[] = {
        {"Info.plist says 1", true, "1", {}, false},
        {"Info.plist says 0", true, "0", {}, true},
        {"Info.plist without the key", true, {}, {}, true},
        {"no Info.plist", false, {}, {}, true},
        {"stored 0 wins over Info.plist 1", true, "1", QStringLiteral("0"), true},
        {"stored 1 wins over Info.plist 0", true, "0", QStringLiteral("1"), false},
        {"stored 1 without Info.plist", false, {}, QStringLiteral("1"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier row stored, so the rows do not depend on their order.
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("NSUIElement"));
        if (c.stored)
            UserDefaults::standardUserDefaults().setObject(*c.stored,
                                                           QStringLiteral("NSUIElement"));
        makeBundle(c.plist, c.withPlist);
        EXPECT_EQ(OrbIsAppIconVisibleInDock(), c.visible);
    }
}

TEST_F(RelaunchTest, ChangingTheEntryStoresItAndRelaunchesWithoutTouchingTheBundle)
{
    const QString bundle = makeBundle("1");
    QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
    ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
    const QByteArray plistBytes = plist.readAll();
    plist.close();

    // The plist starts at "1", hidden, so each of the three steps reverses the current state and
    // each one must ask for exactly one relaunch.
    for (const bool visible : {true, false, true}) {
        SCOPED_TRACE(visible ? "visible" : "hidden");
        starts.clear();
        OrbSetAppIconVisibleInDock(visible);
        EXPECT_EQ(OrbIsAppIconVisibleInDock(), visible);
        // On disk before the new instance reads it.
        UserDefaults fresh(dir.filePath(QStringLiteral("defaults.conf")));
        EXPECT_EQ(fresh.stringForKey(QStringLiteral("NSUIElement")),
                  visible ? QStringLiteral("0") : QStringLiteral("1"));
        EXPECT_EQ(starts.size(), 1);
    }
    ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
    EXPECT_EQ(plist.readAll(), plistBytes);
}

TEST_F(RelaunchTest, RestartStartsTheSameProgramWithTheSameArgumentsThenQuits)
{
    // The program name is not part of the expected list; it is compared on its own as the program.
    QStringList expected;
    for (const char *a : kArguments)
        expected << QString::fromUtf8(a);

    struct Case {
        const char *name;
        bool startSucceeds;
        bool quits;
    };
    const Case cases[] = {
        {"started: this instance quits", true, true},
        {"not started: this instance stays", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        starts.clear();
        startSucceeds = c.startSucceeds;
        // Runs inside the event loop, as a menu command would; the loop ends
        // with 0 on the quit and with 7 when nothing asked it to.
        QTimer::singleShot(0, [] { restartApplication(); });
        // Guard for a run that stays: without it exec() would not return. In such a run the timer
        // ends the loop itself, so nothing is left pending afterwards.
        QTimer::singleShot(500, [] { QCoreApplication::exit(7); });
        const int code = QCoreApplication::exec();
        EXPECT_EQ(code, c.quits ? 0 : 7);

        ASSERT_EQ(starts.size(), 1);
        EXPECT_EQ(starts.front().program, QCoreApplication::applicationFilePath());
        EXPECT_EQ(starts.front().arguments, expected);
        // Drain the guard timer of a quitting run before the next row.
        if (c.quits) {
            EXPECT_EQ(QCoreApplication::exec(), 7);
        }
    }
}

} // namespace
