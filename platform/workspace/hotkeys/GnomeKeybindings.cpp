// SPDX-License-Identifier: MIT
#include "workspace/hotkeys/GnomeKeybindings.h"

#include "workspace/WorkspaceLogging.h"
#include "workspace/hotkeys/X11Keymap.h"

#include <QFileInfo>
#include <QRegularExpression>

// GLib names a struct member "signals"; Qt makes that word a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

// Stores key-to-command shortcuts as custom keybinding entries in GNOME's settings, each entry
// being a name, a command line and an accelerator at a path built from an owner, an id and a
// number. A shortcut takes effect through two separate pieces of state: the entry itself and the
// list of paths under the media-keys schema. Ownership is not recorded anywhere; it is worked out
// afresh from the path and the stored command, so callers must pass the same command words when
// setting, finding and removing. Both schemas are checked before any settings object is created,
// because GLib aborts the process when asked for a schema that is not installed.
const char GnomeKeybindings::kListSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
const char GnomeKeybindings::kEntrySchema[] =
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
const char GnomeKeybindings::kListPath[] = "/org/gnome/settings-daemon/plugins/media-keys/";

namespace {

constexpr int32_t kCommandMask = 0x100;
constexpr int32_t kShiftMask = 0x200;
constexpr int32_t kOptionMask = 0x800;
constexpr int32_t kControlMask = 0x1000;
// Paths of ours tried for one id before giving up: each further one is
// used only when the earlier hold entries that are not ours.
constexpr int kPathsPerId = 8;

// Releases the reference that g_settings_new and g_settings_new_with_path hand to the caller, so
// each Settings is the sole owner of its object here.
struct Unref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

bool schemaInstalled(const char *id)
{
    // The default source belongs to GLib and is not released here; it is null when no compiled
    // schemas are found.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    // TRUE extends the lookup to parent sources, so a schema installed in another data directory
    // counts too. A successful lookup returns a reference, which is dropped below.
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema)
        return false;
    g_settings_schema_unref(schema);
    return true;
}

QString readString(GSettings *s, const char *key)
{
    gchar *v = g_settings_get_string(s, key);
    const QString out = QString::fromUtf8(v);
    g_free(v);
    return out;
}

QStringList readList(GSettings *s)
{
    gchar **v = g_settings_get_strv(s, "custom-keybindings");
    QStringList out;
    for (gchar **p = v; p && *p; ++p)
        out << QString::fromUtf8(*p);
    g_strfreev(v);
    return out;
}

void writeList(GSettings *s, const QStringList &list)
{
    // Owns the UTF-8 text that the pointers in `v` refer to, so it has to outlive the
    // g_settings_set_strv call.
    std::vector<QByteArray> bytes;
    for (const QString &p : list)
        bytes.push_back(p.toUtf8());
    std::vector<const gchar *> v;
    for (const QByteArray &b : bytes)
        v.push_back(b.constData());
    // GLib finds the end of the array by this null; an empty list is therefore written as a lone
    // null.
    v.push_back(nullptr);
    g_settings_set_strv(s, "custom-keybindings", v.data());
}

Settings entry(const QString &path)
{
    // The entry schema is relocatable, meaning it has no path of its own and must be given one.
    // Opening a path stores nothing, so candidates can be probed without creating entries.
    return Settings(
        g_settings_new_with_path(GnomeKeybindings::kEntrySchema, path.toUtf8().constData()));
}

// Our command there, maybe from an earlier install at another place: the
// same words after the program, and a program of the same name.
bool runsOurCommand(const QString &line, const QStringList &command)
{
    gint argc = 0;
    gchar **argv = nullptr;
    // Splits by shell quoting rules, the reverse of commandLine. Unbalanced quotes or a blank line
    // make it fail, and such an entry counts as not ours.
    if (!g_shell_parse_argv(line.toUtf8().constData(), &argc, &argv, nullptr))
        return false;
    QStringList words;
    for (gint i = 0; i < argc; ++i)
        words << QString::fromUtf8(argv[i]);
    g_strfreev(argv);
    if (command.isEmpty() || words.size() != command.size())
        return false;
    // Directories are ignored for the program only: a stored '/opt/a/app' '--show' matches the
    // command /usr/bin/app --show, but not /usr/bin/app --hide. Indexing is in range because both
    // lists have the same, nonzero size by now.
    if (QFileInfo(words[0]).fileName() != QFileInfo(command[0]).fileName())
        return false;
    return words.mid(1) == command.mid(1);
}

bool isEmptyEntry(GSettings *s)
{
    return readString(s, "name").isEmpty() && readString(s, "command").isEmpty() &&
           readString(s, "binding").isEmpty();
}

} // namespace

bool GnomeKeybindings::available()
{
    return schemaInstalled(kListSchema) && schemaInstalled(kEntrySchema);
}

bool GnomeKeybindings::gnomeWaylandSession()
{
    // The variable is a colon-separated list, so "ubuntu:GNOME" matches through its second
    // element. Whole elements are compared, not substrings.
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        return false;
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString GnomeKeybindings::binding(int keyCode, int32_t modifiers)
{
    // Shift alone (0x200) is refused, since it would take an ordinary typed character away from
    // every application.
    if (keyCode < 0 || modifiers <= 0 || !(modifiers & (kCommandMask | kOptionMask | kControlMask)))
        return {};
    const QString key = X11Keymap::keysymName(uint32_t(keyCode));
    if (key.isEmpty())
        return {};
    // The order is fixed whatever the mask: 0x1300 with the key c gives
    // "<Super><Control><Shift>c".
    QString out;
    if (modifiers & kCommandMask)
        out += QStringLiteral("<Super>");
    if (modifiers & kControlMask)
        out += QStringLiteral("<Control>");
    if (modifiers & kOptionMask)
        out += QStringLiteral("<Alt>");
    if (modifiers & kShiftMask)
        out += QStringLiteral("<Shift>");
    return out + key;
}

QString GnomeKeybindings::commandLine(const QStringList &command)
{
    QStringList quoted;
    for (const QString &word : command) {
        // Each word is quoted separately, so one containing spaces stays a single word when the
        // line is split again. GLib allocates the result, hence the g_free.
        gchar *q = g_shell_quote(word.toUtf8().constData());
        quoted << QString::fromUtf8(q);
        g_free(q);
    }
    return quoted.join(QLatin1Char(' '));
}

GnomeKeybindings::GnomeKeybindings(const QString &owner) : owner_(owner) {}

QString GnomeKeybindings::candidate(const QString &id, int n) const
{
    // For owner "marvane" and id "clip", n = 1 ends in "marvane_clip/" and n = 2 in
    // "marvane_clip_2/". GSettings requires the trailing slash.
    return QString::fromLatin1(kListPath) +
           QStringLiteral("custom-keybindings/%1_%2%3/")
               .arg(owner_, id, n == 1 ? QString() : QStringLiteral("_%1").arg(n));
}

QString GnomeKeybindings::pathOf(const QString &id, const QStringList &command) const
{
    if (!available())
        return {};
    const Settings list(g_settings_new(kListSchema));
    const QStringList listed = readList(list.get());
    // Gaps are skipped rather than ending the search, because an entry may sit at a later path
    // while an earlier one is unlisted or runs something else.
    for (int n = 1; n <= kPathsPerId; ++n) {
        const QString path = candidate(id, n);
        if (!listed.contains(path))
            continue;
        const Settings e = entry(path);
        if (runsOurCommand(readString(e.get(), "command"), command))
            return path;
    }
    return {};
}

bool GnomeKeybindings::set(const QString &id, const QString &name, const QString &binding,
                           const QStringList &command, QString *error)
{
    // The id becomes one element of a settings path, so characters such as '/' that would change
    // the path's structure are refused.
    static const QRegularExpression element(QStringLiteral("^[A-Za-z0-9_]+$"));
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!available())
        return fail(QStringLiteral("GNOME's settings schemas for custom keybindings are missing"));
    if (!element.match(id).hasMatch() || command.isEmpty() || binding.isEmpty())
        return fail(QStringLiteral("nothing to bind"));

    const Settings list(g_settings_new(kListSchema));
    QStringList listed = readList(list.get());
    // An entry already listed is reused, so changing a shortcut's key or name rewrites it in place
    // instead of adding a second one.
    QString path = pathOf(id, command);
    if (path.isEmpty()) {
        // A free path of ours: not listed and empty, or left by us unlisted.
        for (int n = 1; n <= kPathsPerId && path.isEmpty(); ++n) {
            const QString tried = candidate(id, n);
            const Settings e = entry(tried);
            // Tested before emptiness: an unlisted entry that still holds our command is taken
            // over and listed again below. An empty path that is listed is passed over, as someone
            // else may be about to fill it.
            const bool ours = runsOurCommand(readString(e.get(), "command"), command);
            if (ours || (!listed.contains(tried) && isEmptyEntry(e.get())))
                path = tried;
            else
                qCWarning(lcWorkspace).noquote() << "the GNOME keyboard shortcut at" << tried
                                                 << "is not Marvane's; it is left as it is";
        }
    }
    if (path.isEmpty())
        return fail(QStringLiteral("every GNOME keyboard shortcut path of ours holds another's"));

    // The entry is complete before it is listed: GNOME never sees half of it.
    const Settings e = entry(path);
    g_settings_set_string(e.get(), "name", name.toUtf8().constData());
    g_settings_set_string(e.get(), "command", commandLine(command).toUtf8().constData());
    g_settings_set_string(e.get(), "binding", binding.toUtf8().constData());
    // A path already present keeps its position; a new one goes at the end, leaving the order of
    // the others untouched.
    if (!listed.contains(path)) {
        listed << path;
        writeList(list.get(), listed);
    }
    // GSettings writes are asynchronous, so without this a process that exits soon afterwards
    // could lose them.
    g_settings_sync();
    qCInfo(lcWorkspace).noquote() << "GNOME keyboard shortcut" << path << "set to" << binding;
    return true;
}

void GnomeKeybindings::remove(const QString &id, const QStringList &command)
{
    if (!available())
        return;
    const Settings list(g_settings_new(kListSchema));
    QStringList listed = readList(list.get());
    bool changed = false;
    // Goes through all the candidates instead of stopping at the first match, and does not require
    // them to be listed, so duplicates and unlisted leftovers are cleared as well.
    for (int n = 1; n <= kPathsPerId; ++n) {
        const QString path = candidate(id, n);
        const Settings e = entry(path);
        if (!runsOurCommand(readString(e.get(), "command"), command))
            continue;
        // Unlisted first, so GNOME never runs an entry being emptied.
        if (listed.removeAll(path) > 0)
            writeList(list.get(), listed);
        // Resetting drops the stored value instead of writing a blank one over it, so the key
        // falls back to its schema default.
        g_settings_reset(e.get(), "name");
        g_settings_reset(e.get(), "command");
        g_settings_reset(e.get(), "binding");
        changed = true;
    }
    // With no matching entry, nothing was written, and both the wait and the log line are skipped.
    if (changed) {
        g_settings_sync();
        qCInfo(lcWorkspace).noquote() << "GNOME keyboard shortcut for" << id << "removed";
    }
}
