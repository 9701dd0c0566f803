// SPDX-License-Identifier: MIT
#include "workspace/DesktopEntry.h"

#include <QStringList>

namespace {

// Undoes the string escapes of the format (\s \n \t \r \\).
QString unescapeValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            QChar n = value[++i];
            switch (n.unicode()) {
            case 's':
                out += u' ';
                break;
            case 'n':
                out += u'\n';
                break;
            case 't':
                out += u'\t';
                break;
            case 'r':
                out += u'\r';
                break;
            default:
                out += n;
            }
            continue;
        }
        out += c;
    }
    return out;
}

bool isTrue(const QString &v)
{
    return v == u"true" || v == u"1";
}

// Splits an Exec= line into arguments the way the format quotes them:
// double quotes group, a backslash inside quotes escapes the next char.
QStringList splitExec(const QString &exec)
{
    QStringList args;
    QString cur;
    bool inQuotes = false, have = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        QChar c = exec[i];
        if (inQuotes) {
            if (c == u'\\' && i + 1 < exec.size()) {
                cur += exec[++i];
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                cur += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
            have = true;
        } else if (c.isSpace()) {
            if (have || !cur.isEmpty())
                args << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
        }
    }
    if (have || !cur.isEmpty())
        args << cur;
    return args;
}

// The index of the program in Exec='s arguments (past an env wrapper).
qsizetype programIndex(const QStringList &args)
{
    qsizetype i = 0;
    // "env FOO=1 prog" is a common way to set a variable for one program;
    // the application is prog, not env.
    if (i < args.size() && (args[i] == u"env" || args[i] == u"/usr/bin/env")) {
        ++i;
        while (i < args.size() && (args[i].contains(u'=') || args[i].startsWith(u'-'))) {
            // Options of env that take a value as the next argument.
            const QString &opt = args[i++];
            if (opt == u"-u" || opt == u"--unset" || opt == u"-C" || opt == u"--chdir")
                ++i;
        }
    }
    return i;
}

// A key that may carry a locale: "Name" or "Name[de_DE]". Keeps the best
// translation seen so far by its rank in the wanted locales.
struct LocalisedValue {
    QString plain;
    QString best;
    qsizetype bestRank = -1;

    // Whether `key` is this key, plain or translated; takes its value if so.
    bool take(QStringView key, QStringView name, const QStringList &locales, const QString &value)
    {
        if (key == name) {
            plain = value;
            return true;
        }
        if (key.size() < name.size() + 3 || !key.startsWith(name) || key[name.size()] != u'[' ||
            !key.endsWith(u']'))
            return false;
        const QStringView locale = key.mid(name.size() + 1, key.size() - name.size() - 2);
        const qsizetype rank = locales.indexOf(locale);
        // An empty translation is no translation.
        if (rank >= 0 && !value.isEmpty() && (bestRank < 0 || rank < bestRank)) {
            best = value;
            bestRank = rank;
        }
        return true;
    }
    QString value() const { return bestRank >= 0 ? best : plain; }
};

} // namespace

QString DesktopEntry::messagesLocale()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QStringList DesktopEntry::localeCandidates(const QString &locale)
{
    QStringView rest(locale);
    QStringView modifier;
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at + 1);
        rest = rest.left(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0)
        rest = rest.left(dot);
    QStringView lang = rest, country;
    if (const qsizetype underscore = rest.indexOf(u'_'); underscore >= 0) {
        lang = rest.left(underscore);
        country = rest.mid(underscore + 1);
    }
    if (lang.isEmpty() || lang == u"C" || lang == u"POSIX")
        return {};
    const QString langCountry =
        country.isEmpty() ? QString() : lang.toString() + u'_' + country.toString();
    QStringList out;
    if (!langCountry.isEmpty() && !modifier.isEmpty())
        out << langCountry + u'@' + modifier.toString();
    if (!langCountry.isEmpty())
        out << langCountry;
    if (!modifier.isEmpty())
        out << lang.toString() + u'@' + modifier.toString();
    out << lang.toString();
    return out;
}

QStringList DesktopEntry::userLocales()
{
    return localeCandidates(messagesLocale());
}

QString DesktopEntry::programOfExec(const QString &exec)
{
    const QStringList args = splitExec(exec);
    const qsizetype i = programIndex(args);
    if (i >= args.size())
        return {};
    // "%%" is a literal percent, in the program's path as anywhere.
    QString program = args[i];
    program.replace(QLatin1String("%%"), QLatin1String("%"));
    return program;
}

bool DesktopEntry::passesArguments(const QString &exec)
{
    const QStringList args = splitExec(exec);
    for (qsizetype i = programIndex(args) + 1; i < args.size(); ++i) {
        // A field code is '%' and one letter; "%%" is a literal percent.
        const QString &a = args[i];
        if (!(a.size() == 2 && a[0] == u'%' && a[1].isLetter()))
            return true;
    }
    return false;
}

QStringList DesktopEntry::argumentsOfExec(const QString &exec)
{
    QStringList out;
    for (const QString &a : splitExec(exec)) {
        if (a.size() == 2 && a[0] == u'%' && a[1].isLetter())
            continue;
        QString arg = a;
        arg.replace(QLatin1String("%%"), QLatin1String("%"));
        out << arg;
    }
    return out;
}

std::optional<DesktopEntry> DesktopEntry::parse(QByteArrayView bytes, const QString &id,
                                                const QStringList &locales)
{
    DesktopEntry e;
    e.id = id;
    LocalisedValue name, genericName;
    QString type;
    bool hidden = false, inGroup = false, sawGroup = false;
    const QString text = QString::fromUtf8(bytes);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Only the main group describes the application; actions and
            // vendor groups that follow must not override it.
            if (inGroup)
                break;
            inGroup = line == u"[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (name.take(key, u"Name", locales, value) ||
            genericName.take(key, u"GenericName", locales, value))
            continue;
        if (key == u"Exec")
            e.exec = value;
        else if (key == u"Icon")
            e.icon = value;
        else if (key == u"StartupWMClass")
            e.startupWMClass = value;
        else if (key == u"Type")
            type = value;
        else if (key == u"NoDisplay")
            e.noDisplay = isTrue(value);
        else if (key == u"Hidden")
            hidden = isTrue(value);
    }
    if (!sawGroup)
        return std::nullopt;
    // The plain Name= is required whatever the translations say.
    e.name = name.plain.isEmpty() ? QString() : name.value();
    e.genericName = genericName.value();
    // Hidden=true means "deleted" in the format: the entry must be ignored.
    if (hidden || (!type.isEmpty() && type != u"Application"))
        return std::nullopt;
    if (e.name.isEmpty() || e.exec.isEmpty())
        return std::nullopt;
    e.program = programOfExec(e.exec);
    e.execHasArguments = passesArguments(e.exec);
    if (e.program.isEmpty())
        return std::nullopt;
    return e;
}
