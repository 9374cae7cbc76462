#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Host names as the system's resolvers compare them: without regard to the case of ASCII
// letters, and with one trailing dot (the root of a fully qualified name) left out. Every
// match of a name against the hosts file goes through here, so that the program never sees
// two lines where a resolver sees one name.

// The form by which names are compared: ASCII letters in lower case, one trailing dot
// dropped. Other characters are kept as they are.
QString host_name_key(QStringView name);
bool same_host_name(QStringView a, QStringView b);

// The names that the administrator helper may pin: DNS host names of ASCII letters,
// digits, hyphens and dots, with labels of 1 to 63 characters that neither start nor end
// with a hyphen, 253 in all, the last label not a number (such a name reads as an IPv4
// address: "10.0.0.1", "2130706433", "0x7f.1"), and at most kElevatedMaxHosts of them.
inline constexpr int kElevatedMaxHosts = 16;
bool is_dns_host_name(QStringView host);

// Whether `host` is one of the machine's own names whatever the hosts file says:
// "localhost" and the names under it, the name the system gives the machine
// (gethostname()) and, when that is qualified, its first label.
bool is_machine_host_name(QStringView host);
// Test seam: the machine's name in place of the system's; empty restores it.
void setMachineHostNameForTesting(const QString& name);
