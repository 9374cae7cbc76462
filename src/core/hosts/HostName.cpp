/*
 * Turns host names into a comparison key (ASCII lower case, one trailing dot dropped), checks DNS
 * host-name syntax, and tells whether a name is the machine's own, using a test override when one
 * is set.
 */
#include "hosts/HostName.h"

#include <QSysInfo>

#include <algorithm>

namespace {

// Empty means the system's name is used.
QString& machineNameOverride()
{
    static QString name;
    return name;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// inet_aton, which the resolvers try before any lookup, reads a name as an address when
// its parts are numbers (decimal, octal or hexadecimal), so such a name never reaches the
// hosts file as a name. Its last part decides it.
bool isNumericLabel(QStringView label)
{
    if (std::all_of(label.begin(), label.end(), isDigit))
        return true;
    // "0x" alone also counts, since all_of over no characters is true.
    return label.size() >= 2 && label[0] == u'0' && (label[1] == u'x' || label[1] == u'X') &&
           std::all_of(label.begin() + 2, label.end(), isHexDigit);
}

} // namespace

QString host_name_key(QStringView name)
{
    // The size check keeps "." as it is; only one dot goes, so "a.." becomes "a.".
    if (name.size() > 1 && name.endsWith(u'.'))
        name.chop(1);
    QString key = name.toString();
    for (QChar& c : key) {
        // Only ASCII letters are folded, so non-ASCII characters compare exactly.
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return key;
}

bool same_host_name(QStringView a, QStringView b)
{
    return host_name_key(a) == host_name_key(b);
}

bool is_dns_host_name(QStringView host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QList<QStringView> labels = host.split(u'.');
    for (QStringView label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        const bool ok = std::all_of(label.begin(), label.end(), [](QChar c) {
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isDigit(c) || c == u'-';
        });
        if (!ok)
            return false;
    }
    return !isNumericLabel(labels.last());
}

bool is_machine_host_name(QStringView host)
{
    const QString key = host_name_key(host);
    if (key == u"localhost" || key.endsWith(u".localhost"))
        return true;
    const QString machine =
        host_name_key(machineNameOverride().isEmpty() ? QSysInfo::machineHostName() : machineNameOverride());
    if (machine.isEmpty())
        return false;
    // With machine name "Box.lan", both "box.lan" and "BOX" match.
    return key == machine || key == machine.section(u'.', 0, 0);
}

void setMachineHostNameForTesting(const QString& name)
{
    machineNameOverride() = name;
}
