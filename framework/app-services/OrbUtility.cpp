// SPDX-License-Identifier: MIT
#include "app-services/OrbUtility.h"

#include "foundation/Bundle.h"
#include "foundation/NSLog.h"
#include "foundation/UserDefaults.h"
#include "workspace/DesktopEntry.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

bool readMonotonic(timeval *out)
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    out->tv_sec = ts.tv_sec;
    out->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
    return true;
}

// ---- login items

struct LoginItem {
    QString path;    // full path of the .desktop file
    QString program; // its Exec program, empty when it runs nothing usable
    bool hidden = false;
};

bool isTrueValue(QStringView v)
{
    return v == u"true" || v == u"1";
}

// A literal '%' stands doubled in Exec; a program name holds no field codes.
QString programOf(const DesktopEntry &entry)
{
    return QString(entry.program).replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// Hidden= of the main group. DesktopEntry answers nothing for a hidden entry
// and for one that is no usable application, and the two must differ here:
// only the hidden one is "absent".
bool isHiddenEntry(const QByteArray &bytes)
{
    bool inGroup = false;
    const QString text = QString::fromUtf8(bytes);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            if (inGroup)
                break;
            inGroup = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inGroup && eq > 0 && line.left(eq).trimmed() == u"Hidden")
            return isTrueValue(line.mid(eq + 1).trimmed());
    }
    return false;
}

// The folder's *.desktop files in file-name order (byte order of the names,
// so the order is the same in every locale).
QList<LoginItem> readLoginItems()
{
    const QDir dir(OrbLoginItemsFolder());
    QStringList names = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::NoSort);
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    QList<LoginItem> items;
    for (const QString &name : names) {
        LoginItem item;
        item.path = dir.filePath(name);
        QFile file(item.path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            item.hidden = isHiddenEntry(bytes);
            if (const auto entry = DesktopEntry::parse(bytes, name))
                item.program = programOf(*entry);
        }
        items.append(item);
    }
    return items;
}

// The canonical file of an Exec program; a bare name is looked up in PATH,
// as the session starting the entry does.
QString canonicalProgram(const QString &program)
{
    if (program.isEmpty())
        return {};
    QString path = program;
    if (!QDir::isAbsolutePath(path)) {
        if (path.contains(u'/'))
            return {}; // relative to a working folder nobody knows
        path = QStandardPaths::findExecutable(path);
    }
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

int indexOfThisApp(const QList<LoginItem> &items, bool matchByName)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const LoginItem &item = items[i];
        if (item.hidden)
            continue;
        const bool match = matchByName ? QFileInfo(item.path).fileName() == OrbLoginItemFileName()
                                       : !self.isEmpty() && canonicalProgram(item.program) == self;
        if (match)
            return static_cast<int>(i);
    }
    return -1;
}

// Characters that make the format require a quoted argument.
bool isReservedInExec(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");
    return reserved.contains(c);
}

// ---- relaunch

OrbRelaunchStarter &relaunchStarter()
{
    static OrbRelaunchStarter starter;
    return starter;
}

bool startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

const QString kDockKey = QStringLiteral("NSUIElement");

} // namespace

// ---- login items -----------------------------------------------------------

QString OrbLoginItemsFolder()
{
    const QString folder = UserDefaults::configHome() + QStringLiteral("/autostart");
    QDir().mkpath(folder);
    return folder;
}

QString OrbLoginItemFileName()
{
    return QStringLiteral("marvane.desktop");
}

QString OrbExecArgumentForPath(const QString &path)
{
    QString arg = path;
    if (std::any_of(path.begin(), path.end(), isReservedInExec)) {
        arg = QStringLiteral("\"");
        for (QChar c : path) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                arg += u'\\';
            arg += c;
        }
        arg += u'"';
    }
    // Field codes are read inside quotes too.
    arg.replace(u'%', QStringLiteral("%%"));
    // The value is a string first: its own escapes come on top of the
    // quoting, and a line break may not stand in the file as it is.
    QString value;
    for (QChar c : arg) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QString OrbProgramOfExecValue(const QString &execValue)
{
    // Through the same reader as the folder's entries, so what install
    // writes and what matching reads cannot disagree.
    const QByteArray entry =
        "[Desktop Entry]\nType=Application\nName=x\nExec=" + execValue.toUtf8() + '\n';
    const auto parsed = DesktopEntry::parse(entry);
    return parsed ? programOf(*parsed) : QString();
}

QString OrbLoginItemText(const QString &executablePath, bool hide)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Marvane\n"
                          "Exec=%1\n"
                          "Icon=marvane\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "X-Marvane-Hide=%2\n")
        .arg(OrbExecArgumentForPath(executablePath),
             hide ? QStringLiteral("true") : QStringLiteral("false"));
}

int isThisAppAtLogin(bool matchByName)
{
    return indexOfThisApp(readLoginItems(), matchByName);
}

int removeThisAppAtLogin(bool matchByName)
{
    const QList<LoginItem> items = readLoginItems();
    const int index = indexOfThisApp(items, matchByName);
    if (index < 0)
        return 0;
    if (!QFile::remove(items[index].path)) {
        NSLogString(QStringLiteral("OrbUtility: removeThisAppAtLogin: could not remove %1")
                        .arg(items[index].path));
        return 0;
    }
    return 1;
}

int installThisAppAtLogin(bool hide, bool matchByName)
{
    removeThisAppAtLogin(matchByName);
    // The file name is this application's own: whatever stands under it
    // (a deleted entry, another copy's) is replaced, which is what the user
    // asks for by switching opening at login on.
    QSaveFile file(QDir(OrbLoginItemsFolder()).filePath(OrbLoginItemFileName()));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(OrbLoginItemText(QCoreApplication::applicationFilePath(), hide).toUtf8()) < 0 ||
        !file.commit())
        NSLogString(QStringLiteral("OrbUtility: installThisAppAtLogin: could not write %1: %2")
                        .arg(file.fileName(), file.errorString()));
    return 1;
}

// ---- handing off to the desktop --------------------------------------------

QUrl OrbMailtoURL(const QString &address, const QString &subject, const QString &body)
{
    // Everything but the unreserved characters is encoded, so the subject
    // and body cannot end their field early ('&', '#') or turn into other
    // characters ('%', '+'); '@' may stand in the address as it is.
    const QByteArray text = "mailto:" + QUrl::toPercentEncoding(address, "@") +
                            "?subject=" + QUrl::toPercentEncoding(subject) +
                            "&body=" + QUrl::toPercentEncoding(body);
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

void OrbOpenMailerAndSendMessage(const QString &address, const QString &subject,
                                 const QString &body)
{
    const QUrl url = OrbMailtoURL(address, subject, body);
    if (!url.isValid()) {
        NSLog("OrbUtility:OrbOpenMailerAndSendMessage: (urlToOpen == nil) ");
        return;
    }
    QDesktopServices::openUrl(url);
}

void OrbOpenURLWithString(const QString &urlText)
{
    const QUrl url(urlText, QUrl::StrictMode);
    // A text without a scheme names no program to open it with.
    if (urlText.isEmpty() || !url.isValid() || url.isRelative()) {
        NSLog("OrbSoftwareUpdateCtrl:openURLWithString: invalid URL");
        return;
    }
    QDesktopServices::openUrl(url);
}

QString OrbExchangeStringWithString(const QString &source, const QString &find,
                                    const QString &replacement)
{
    if (find.isEmpty() || !source.contains(find))
        return source;
    return QString(source).replace(find, replacement);
}

// ---- taskbar entry and relaunch --------------------------------------------

bool OrbIsAppIconVisibleInDock()
{
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    if (ud.hasStoredObjectForKey(kDockKey))
        return ud.stringForKey(kDockKey) != u"1";
    const Bundle &bundle = Bundle::mainBundle();
    if (bundle.infoDictionary().isEmpty()) {
        // Asked at every use; one line tells the user enough.
        static bool logged = false;
        if (!logged)
            NSLog("OrbUtility: OrbIsAppIconVisibleInDock: impossible to read Info.plist");
        logged = true;
        return true;
    }
    return bundle.objectForInfoDictionaryKey(kDockKey).toString() != u"1";
}

void OrbSetAppIconVisibleInDock(bool visible)
{
    UserDefaults &ud = UserDefaults::standardUserDefaults();
    const QString value = visible ? QStringLiteral("0") : QStringLiteral("1");
    ud.setObject(value, kDockKey);
    if (!ud.synchronize())
        NSLogString(QStringLiteral("Problems writing the settings at Path:%1").arg(ud.filePath()));
    NSLogString(
        QStringLiteral("OrbUtility: OrbSetAppIconVisibleInDock: NSUIElement = %1").arg(value));
    restartApplication();
}

void OrbSetRelaunchStarter(OrbRelaunchStarter starter)
{
    relaunchStarter() = std::move(starter);
}

void restartApplication()
{
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    NSLogString(QStringLiteral("restartApplication : %1").arg(program));
    const OrbRelaunchStarter &starter = relaunchStarter();
    // No shell: the arguments reach the new instance exactly as they are.
    const bool started = starter ? starter(program, arguments) : startDetached(program, arguments);
    if (!started) {
        // Quitting now would leave the user with no application at all.
        NSLogString(QStringLiteral("restartApplication: could not start %1").arg(program));
        return;
    }
    // exit, not quit: quit first asks every window to close, and a window
    // that refuses (a sheet still up, a window that only hides) would keep
    // this instance running beside the new one.
    QCoreApplication::exit(0);
}

// ---- time stamps -----------------------------------------------------------

void OrbSaveTimeStampIn(timeval *now)
{
    if (!now)
        return;
    if (!readMonotonic(now))
        NSLog("OrbMenuWindowButton->OrbSaveTimeStamp(timeval *now): %d", errno);
}

int OrbGetTimeDiffFromTimeStamp(const timeval *earlier)
{
    timeval now{};
    if (!earlier || !readMonotonic(&now)) {
        NSLog("OrbMenuWindowButton->OrbGetTimeDiffFromNow: %d", errno);
        return 0;
    }
    // 32-bit arithmetic, as the callers expect; the division truncates.
    const auto seconds = static_cast<int32_t>(now.tv_sec - earlier->tv_sec);
    const auto micros = static_cast<int32_t>(now.tv_usec - earlier->tv_usec);
    return std::abs(seconds * 1000 + micros / 1000);
}
