// SPDX-License-Identifier: MIT
// The update checker tool as a real process against a real web server on the
// loopback, its notification read from a private session bus by this
// process: what it posts, and how long it lives, for each kind of answer.
#include "support/MarvaneSession.h"
#include "support/QtTestApp.h"
#include "support/UpdateTestServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

const QString kId = QStringLiteral("com.brindlemoor.marvane");
const QString kName = QStringLiteral("OrbBrindlemoorSoftwareUpdateNotification");

struct ToolRun {
    int exitCode = -1;
    qint64 ms = 0;
    QByteArray out, err;
};

class UpdateToolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ensureQtApplication();
        bus_ = new PrivateSessionBus;
        server_ = new UpdateTestServer;
        setupError_ = startBusAndServer(*bus_, *server_);
        if (setupError_.isEmpty())
            recorder_ = new NotificationRecorder(bus_->connection());
    }
    static void TearDownTestSuite()
    {
        delete recorder_;
        delete server_;
        delete bus_;
        recorder_ = nullptr;
        server_ = nullptr;
        bus_ = nullptr;
    }
    void SetUp() override
    {
        if (!setupError_.isEmpty())
            GTEST_SKIP() << setupError_.toStdString();
        ASSERT_TRUE(recorder_->listening());
        recorder_->seen.clear();
    }

    // Runs the tool to its end (the event loop turns meanwhile, so the
    // notification is received as it comes).
    static ToolRun runTool(const QStringList &args, const QString &busAddress = {})
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   busAddress.isEmpty() ? bus_->address() : busAddress);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch().path());
        tool.setProcessEnvironment(env);
        tool.setProcessChannelMode(QProcess::SeparateChannels);
        ToolRun run;
        QElapsedTimer t;
        t.start();
        tool.start(updateToolPath(), args);
        EXPECT_TRUE(tool.waitForStarted(5000));
        spinUntil([&] { return tool.state() == QProcess::NotRunning; }, 30000);
        run.ms = t.elapsed();
        run.exitCode = tool.exitCode();
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(3000);
        }
        run.out = tool.readAllStandardOutput();
        run.err = tool.readAllStandardError();
        return run;
    }

    // The notifications posted by one run, once the bus has handed them over.
    static QList<DistributedNotification> posted(int atLeast, int ms = 2000)
    {
        spinUntil([&] { return recorder_->seen.size() >= atLeast; }, ms);
        spinEventLoop(50); // anything more would arrive now
        return recorder_->seen;
    }

    static QTemporaryDir &scratch()
    {
        static QTemporaryDir dir;
        return dir;
    }

    static inline PrivateSessionBus *bus_ = nullptr;
    static inline UpdateTestServer *server_ = nullptr;
    static inline NotificationRecorder *recorder_ = nullptr;
    static inline QString setupError_;
};

TEST_F(UpdateToolTest, EachAnswerOfTheServerGivesItsNotification)
{
    enum Form { Document, OnlyIdentifier, NoAnswer };
    struct Case {
        const char *name;
        const char *path;
        bool https;
        Form form;
        int timeout;
    };
    const Case cases[] = {
        {"XML document of a newer version", "/new.xml", false, Document, 5},
        {"binary document of a newer version", "/new.bin", false, Document, 5},
        {"the same version", "/same.xml", false, Document, 5},
        {"no BasicInfo", "/nobasic.xml", false, Document, 5},
        {"five redirects are followed", "/redirect/5", false, Document, 5},
        {"not a dictionary", "/array.xml", false, OnlyIdentifier, 5},
        {"garbage bytes", "/garbage", false, OnlyIdentifier, 5},
        {"50 MiB announced", "/huge", false, OnlyIdentifier, 5},
        {"50 MiB without a length", "/huge-unsized", false, OnlyIdentifier, 5},
        {"a chain of ten redirects", "/redirect/10", false, OnlyIdentifier, 5},
        // The file holds a valid document of a newer version: only a
        // refusal to read it gives no more than the identifier.
        {"a redirect to a local file", "/to-file", false, OnlyIdentifier, 5},
        {"404", "/missing", false, OnlyIdentifier, 5},
        {"self-signed certificate", "/new.xml", true, OnlyIdentifier, 5},
        {"an answer that never comes", "/stall", false, NoAnswer, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->seen.clear();
        const ToolRun run = runTool(
            {kId, server_->url(QString::fromLatin1(c.path), c.https), QString::number(c.timeout)});
        EXPECT_EQ(run.exitCode, 0);
        const QList<DistributedNotification> seen = posted(1);
        ASSERT_EQ(seen.size(), 1);
        const DistributedNotification &n = seen.front();
        EXPECT_EQ(n.name, kName);
        if (c.form == NoAnswer) {
            EXPECT_EQ(n.object, kId);
            EXPECT_TRUE(n.userInfo.isEmpty());
            // The timeout bounds the process: it waits the whole timeout,
            // and ends within the second after it that the tool promises
            // (its start on a busy machine counts in that second).
            EXPECT_GE(run.ms, 1000);
            EXPECT_LT(run.ms, 2000) << run.ms;
            continue;
        }
        EXPECT_TRUE(n.object.isEmpty());
        // The document's own identifier is replaced by the asker's.
        EXPECT_EQ(n.userInfo.value(QStringLiteral("AppBundleIdentifier")).toString(), kId);
        // Every bad answer ends at once, long before the timeout.
        EXPECT_LT(run.ms, 2000) << run.ms;
        if (c.form == OnlyIdentifier) {
            EXPECT_EQ(n.userInfo.keys(), QStringList{QStringLiteral("AppBundleIdentifier")});
            continue;
        }
        if (QString::fromLatin1(c.path) == u"/nobasic.xml") {
            EXPECT_FALSE(n.userInfo.contains(QStringLiteral("BasicInfo")));
            EXPECT_EQ(n.userInfo.value(QStringLiteral("Other")).toString(), u"kept");
            continue;
        }
        const QVariantMap basic = n.userInfo.value(QStringLiteral("BasicInfo")).toMap();
        EXPECT_EQ(basic.value(QStringLiteral("VersionNumber")).toLongLong(),
                  QString::fromLatin1(c.path) == u"/same.xml" ? 41 : 42);
        EXPECT_EQ(basic.value(QStringLiteral("HumanReadableVersion")).toString(),
                  u"Marvane 1.1 <b>bold</b>");
        EXPECT_EQ(basic.value(QStringLiteral("DownloadPath")).toString(),
                  u"http://127.0.0.1/download");
        // Other entries travel untouched, arrays included.
        const QVariantList extra = n.userInfo.value(QStringLiteral("Extra")).toList();
        ASSERT_EQ(extra.size(), 2);
        EXPECT_EQ(extra[0].toLongLong(), 7);
        EXPECT_EQ(extra[1].toString(), u"seven");
    }
}

TEST_F(UpdateToolTest, AWrongArgumentCountPrintsTheUsageAndPostsNothing)
{
    const QByteArray usage = "Error: wrong input parametets\n"
                             "Usage:\n\t1 Arg: BudleID\n"
                             "\t2 Arg: Internet Address\n"
                             "\t3 Arg: Timeout seconds\n"
                             "\t[opz] 4 Arg: Seconds to wait before check\n";
    const QString url = server_->url(QStringLiteral("/new.xml"));
    const QStringList cases[] = {
        {},
        {kId, url},
        {kId, url, QStringLiteral("5"), QStringLiteral("0"), QStringLiteral("extra")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        recorder_->seen.clear();
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, usage);
        // The tool has ended: what it posted has reached the bus already.
        EXPECT_TRUE(posted(1, 300).isEmpty());
    }
}

TEST_F(UpdateToolTest, TheStartDelayComesBeforeTheFetchAndTheTimeout)
{
    struct Case {
        const char *name;
        QStringList args;
        bool answered;
        qint64 minMs, maxMs;
    };
    const Case cases[] = {
        {"delay 1, then the document",
         {kId, server_->url(QStringLiteral("/new.xml")), QStringLiteral("5"), QStringLiteral("1")},
         true,
         1000,
         2500},
        // The timeout counts from the end of the delay.
        {"delay 1, then a stall of the 1 s timeout",
         {kId, server_->url(QStringLiteral("/stall")), QStringLiteral("1"), QStringLiteral("1")},
         false,
         2000,
         3000},
        {"a timeout without digits is no wait at all",
         {kId, server_->url(QStringLiteral("/stall")), QStringLiteral("soon")},
         false,
         0,
         800},
        {"a negative delay waits nothing",
         {kId, server_->url(QStringLiteral("/new.xml")), QStringLiteral("5"), QStringLiteral("-3")},
         true,
         0,
         2000},
        // A valid document of a newer version, but a local file.
        {"any other scheme reads nothing",
         {kId, QUrl::fromLocalFile(server_->localDocument()).toString(), QStringLiteral("5")},
         true,
         0,
         2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->seen.clear();
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_GE(run.ms, c.minMs);
        EXPECT_LT(run.ms, c.maxMs);
        const QList<DistributedNotification> seen = posted(1);
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen.front().userInfo.isEmpty(), !c.answered);
        if (QString(c.args[1]).startsWith(u"file:")) {
            EXPECT_EQ(seen.front().userInfo.keys(),
                      QStringList{QStringLiteral("AppBundleIdentifier")});
        }
    }
}

TEST_F(UpdateToolTest, ADocumentTheBusCannotCarryIsAFailedCheckWithinTheTimeout)
{
    struct Case {
        const char *name;
        int depth; // dictionaries inside one another under "Extra"
        bool carried;
    };
    const Case cases[] = {
        {"as deep as the bus carries", 20, true},
        {"one level more", 21, false},
        {"far deeper", 60, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->seen.clear();
        const ToolRun run = runTool(
            {kId, server_->url(QStringLiteral("/deep/%1").arg(c.depth)), QStringLiteral("5")});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_LT(run.ms, 5000 + 1000) << run.ms;
        const QList<DistributedNotification> seen = posted(1);
        ASSERT_EQ(seen.size(), 1);
        const QVariantMap &info = seen.front().userInfo;
        EXPECT_EQ(info.value(QStringLiteral("AppBundleIdentifier")).toString(), kId);
        EXPECT_EQ(run.err.count("nested too deeply"), c.carried ? 0 : 1) << run.err.constData();
        if (!c.carried) {
            // A failed check: nothing of the document, so no BasicInfo.
            EXPECT_EQ(info.keys(), QStringList{QStringLiteral("AppBundleIdentifier")});
            continue;
        }
        QVariant level = info.value(QStringLiteral("Extra"));
        for (int i = 0; i < c.depth; ++i)
            level = level.toMap().value(QStringLiteral("d"));
        EXPECT_EQ(level.toString(), u"bottom");
    }
}

// A bus that takes the connection and never says a word: whatever the tool
// waits for there, its timeout still ends it.
TEST_F(UpdateToolTest, ABusThatNeverAnswersDoesNotOutliveTheTimeout)
{
    QTemporaryDir dir;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(dir.filePath(QStringLiteral("bus"))));
    struct Case {
        const char *name;
        const char *path;
    };
    const Case cases[] = {
        {"an answer to post at once", "/missing"},
        {"a fetch that stalls", "/stall"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run =
            runTool({kId, server_->url(QString::fromLatin1(c.path)), QStringLiteral("1")},
                    QStringLiteral("unix:path=") + silent.fullServerName());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_LT(run.ms, 1000 + 1000) << run.ms;
    }
}

} // namespace
