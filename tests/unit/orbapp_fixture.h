// SPDX-License-Identifier: MIT
#pragma once
// A fresh facade for each test: a scratch defaults store and configuration
// folder (so the user's autostart folder is never touched), a scratch main
// bundle whose Info.plist the test writes, and the steps replaced by ones
// that write what happens into one journal, beside the delegate's callbacks.

#include "app-services/OrbApp.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"
#include "support/QtTestApp.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

// What happened, in order: delegate callbacks by name, steps as "splash
// <nib>", "close splash", "page", "checker made", "check now"/"check later",
// "stop checking".
inline QStringList &journal()
{
    static QStringList j;
    return j;
}

class RecordingChecker : public OrbAppUpdateChecker
{
public:
    ~RecordingChecker() override { journal() << QStringLiteral("checker gone"); }
    void startCheckingNow(bool now) override
    {
        journal() << (now ? QStringLiteral("check now") : QStringLiteral("check later"));
    }
    void stopChecking() override { journal() << QStringLiteral("stop checking"); }
};

class OrbAppFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureQtApplication();
        ASSERT_TRUE(dir_.isValid());
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toLocal8Bit());
        UserDefaults::resetStandardUserDefaults(dir_.filePath(QStringLiteral("Marvane.conf")));
        OrbApp::resetForTesting();
        journal().clear();
        writeInfoPlist(standardInfo());
    }
    void TearDown() override
    {
        OrbApp::resetForTesting();
        Bundle::setMainBundlePath(QString());
        UserDefaults::resetStandardUserDefaults();
        qputenv("XDG_CONFIG_HOME", savedConfig_);
    }

    static QVariantMap standardInfo()
    {
        return {
            {QStringLiteral("CFBundleExecutable"), QStringLiteral("Marvane")},
            {QStringLiteral("CFBundleVersion"), QStringLiteral("1.0.0")},
            {QStringLiteral("OrbApp"),
             QVariantMap{
                 {QStringLiteral("Name"), QStringLiteral("Marvane")},
                 {QStringLiteral("Feedback Email"), QStringLiteral("feedback@brindlemoor.example")},
                 {QStringLiteral("Splash Nib File"), QStringLiteral("MarvaneSplash")}}}};
    }

    // A new bundle folder each time, so no Info.plist read before is kept.
    void writeInfoPlist(const QVariantMap &info)
    {
        const QString bundle =
            dir_.filePath(QStringLiteral("bundle%1/Marvane.app").arg(bundleCount_++));
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
        QFile f(bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PropertyList::toXml(info));
        f.close();
        Bundle::setMainBundlePath(bundle);
    }

    // A bundle without any Info.plist.
    void removeInfoPlist()
    {
        const QString bundle =
            dir_.filePath(QStringLiteral("bundle%1/Marvane.app").arg(bundleCount_++));
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
        Bundle::setMainBundlePath(bundle);
    }

    // Every step recorded; `pageDue` says whether the introducing page shows.
    static OrbAppSteps recordingSteps(bool pageDue)
    {
        OrbAppSteps s;
        s.showSplash = [](const QString &nib) { journal() << QStringLiteral("splash ") + nib; };
        s.closeSplash = [] { journal() << QStringLiteral("close splash"); };
        s.showSplashAsCredits = [](const QString &nib) {
            journal() << QStringLiteral("credits ") + nib;
        };
        s.showIntroducingPageIfNeeded = [pageDue] {
            if (pageDue)
                journal() << QStringLiteral("page");
            return pageDue;
        };
        s.makeUpdateChecker = []() -> std::unique_ptr<OrbAppUpdateChecker> {
            journal() << QStringLiteral("checker made");
            return std::make_unique<RecordingChecker>();
        };
        s.showSoftwareUpdate = [] { journal() << QStringLiteral("update window"); };
        return s;
    }

    // The same process started again: the facade forgets, the store keeps.
    static void newProcess()
    {
        UserDefaults::standardUserDefaults().synchronize();
        OrbApp::resetForTesting();
        journal().clear();
    }

    QTemporaryDir dir_;

private:
    QByteArray savedConfig_;
    int bundleCount_ = 0;
};
