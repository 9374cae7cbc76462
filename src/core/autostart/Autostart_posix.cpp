#include "autostart/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// An XDG autostart entry: a desktop entry in the autostart folder
// of the user's configuration, which the desktop starts at login.

namespace Autostart {

namespace {

const QString kFileName = QStringLiteral("org.thornwick.Pinglark.desktop");

bool hasControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

// The folder the desktop reads: $XDG_CONFIG_HOME/autostart, where that is an absolute
// path, else ~/.config/autostart. Empty without a home.
QString folder()
{
    if (!locationForTesting().isEmpty())
        return locationForTesting();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.isEmpty() && QDir::isAbsolutePath(config))
        return QDir(config).filePath(QStringLiteral("autostart"));
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return {};
    return QDir(home).filePath(QStringLiteral(".config/autostart"));
}

// A desktop entry's string value: its one escape that a path can need.
QString stringValue(const QString& text)
{
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

// The value of `key` in the [Desktop Entry] group, as written.
std::optional<QString> entryValue(const QString& text, const QString& key)
{
    bool inGroup = false;
    const QString prefix = key + u'=';
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (inGroup && line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> commandLine(const QString& program)
{
    if (program.isEmpty() || !QDir::isAbsolutePath(program) || hasControl(program) || program.contains(u'='))
        return std::nullopt;
    // The program is always quoted: inside the quotes a backslash, quote, backquote and
    // dollar sign are escaped, "%" is doubled (it opens a field code), and the whole value
    // then gets the string escape of its backslashes.
    QString quoted;
    for (const QChar c : program) {
        if (c == u'\\' || c == u'"' || c == u'`' || c == u'$')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return stringValue(u'"' + quoted + u'"') + u' ' + kTrayArgument;
}

QString location()
{
    const QString dir = folder();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(kFileName);
}

bool isEnabled(const QString& program)
{
    const std::optional<QString> expected = commandLine(program);
    const QString path = location();
    if (!expected || path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.read(64 * 1024));
    if (entryValue(text, QStringLiteral("Hidden")).value_or(QString()) == u"true" ||
        entryValue(text, QStringLiteral("X-GNOME-Autostart-enabled")).value_or(QString()) == u"false")
        return false;
    return entryValue(text, QStringLiteral("Exec")) == *expected;
}

Result enable(const QString& program)
{
    const std::optional<QString> exec = commandLine(program);
    if (!exec)
        return {
            false,
            QStringLiteral("the program's path cannot be written into an autostart entry: %1").arg(program)};
    const QString dir = folder();
    if (dir.isEmpty())
        return {false, QStringLiteral("there is no home folder to keep an autostart entry in")};
    if (!QDir().mkpath(dir))
        return {false, QStringLiteral("cannot create the folder %1").arg(dir)};
    // The desktop skips an entry whose TryExec program is gone, as after an uninstall.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Pinglark\n"
                                        "Icon=org.thornwick.Pinglark\n"
                                        "TryExec=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(stringValue(program), *exec);
    QSaveFile file(QDir(dir).filePath(kFileName));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return {false, QStringLiteral("%1: %2").arg(file.fileName(), file.errorString())};
    return {};
}

Result disable()
{
    const QString path = location();
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return {};
    QFile file(path);
    if (!file.remove())
        return {false, QStringLiteral("%1: %2").arg(path, file.errorString())};
    return {};
}

} // namespace Autostart
