#pragma once

#include <QDir>
#include <QDirIterator>
#include <QStringList>

// Where an install puts the program's files. The install test and the package test
// compare the real tree with this list, so a file that goes missing or lands in the
// wrong place shows up in both.
namespace InstallLayout {

inline const QString kAppId = QStringLiteral("org.thornwick.Pinglark");
inline const QString kPolicyFile = QStringLiteral("org.thornwick.pinglark.write-hosts.policy");
inline const QList<int> kIconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

inline const QStringList kSystemdUnits = {QStringLiteral("pinglark-repin.service"),
                                          QStringLiteral("pinglark-repin.timer")};

// polkitDir and unitDir are relative to the prefix unless absolute. The Debian package
// leaves out the GPL text (Debian has it in /usr/share/common-licenses) and adds its
// changelog and lintian overrides.
inline QStringList expectedFiles(const QString& prefix, const QString& polkitDir, bool debianPackage,
                                 const QString& unitDir = QStringLiteral("lib/systemd/system"))
{
    const QString share = prefix + QStringLiteral("/share");
    QStringList files = {
        prefix + QStringLiteral("/bin/pinglark"),
        prefix + QStringLiteral("/bin/pinglark-cli"),
        share + QStringLiteral("/applications/") + kAppId + QStringLiteral(".desktop"),
        share + QStringLiteral("/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"),
        share + QStringLiteral("/bash-completion/completions/pinglark-cli"),
        share + QStringLiteral("/icons/hicolor/scalable/apps/") + kAppId + QStringLiteral(".svg"),
        share + QStringLiteral("/man/man1/pinglark.1.gz"),
        share + QStringLiteral("/man/man1/pinglark-cli.1.gz"),
        share + QStringLiteral("/man/zh_CN/man1/pinglark.1.gz"),
        share + QStringLiteral("/man/zh_CN/man1/pinglark-cli.1.gz"),
        (QDir::isAbsolutePath(polkitDir) ? polkitDir : prefix + u'/' + polkitDir) + u'/' + kPolicyFile,
        share + QStringLiteral("/doc/pinglark/copyright"),
    };
    for (const QString& unit : kSystemdUnits)
        files << (QDir::isAbsolutePath(unitDir) ? unitDir : prefix + u'/' + unitDir) + u'/' + unit;
    for (int size : kIconSizes)
        files << share + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + kAppId +
                     QStringLiteral(".png");
    if (debianPackage)
        files << share + QStringLiteral("/doc/pinglark/changelog.Debian.gz")
              << share + QStringLiteral("/lintian/overrides/pinglark");
    else
        files << share + QStringLiteral("/doc/pinglark/LICENSE");
    files.sort();
    return files;
}

// Every file and link below root, as absolute paths with root cut off.
inline QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size());
    files.sort();
    return files;
}

// Width and height from a PNG's header, or {0, 0} when it is not a PNG.
inline QPair<int, int> pngSize(const QByteArray& png)
{
    if (png.size() < 24 || !png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR")
        return {0, 0};
    auto be32 = [&png](int at) {
        return int((uchar(png[at]) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8) |
                   uchar(png[at + 3]));
    };
    return {be32(16), be32(20)};
}

} // namespace InstallLayout
