// Builds the Debian package of this build with CPack and inspects it the way an
// archive would: control fields and computed dependencies, the file list with owners
// and modes, the maintainer script, Debian's changelog and copyright, the polkit action
// against the packaged binary, and lintian's verdict. The package is never installed.

#include "InstallLayout.h"
#include "ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The build folder, fixed when the test is compiled: initTestCase finds CPackConfig.cmake there,
// and packageNamesOnlyItsOwnFiles makes sure no packaged file contains this path.
const QString kBuildDir = QStringLiteral(PINGLARK_BUILD_DIR);
// The full Debian version is the upstream version and the Debian revision joined by a hyphen, so
// "1.4" and "2" give "1.4-2". It must match the .deb file name, the Version field and the first
// line of the changelog.
const QString kVersion = QStringLiteral(PINGLARK_VERSION) + u'-' + QStringLiteral(PINGLARK_DEBIAN_REVISION);

// A file that cannot be opened reads as an empty array, so the checks that follow see no content
// rather than an error.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// All slots inspect one package built once in initTestCase. The build output, the unpacked tree
// and the extracted control files all live under m_work, which is removed together with the
// object.
class TestPackage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_deb;
    // Filled by dpkg-deb -x; the slots read packaged files through this path and never install the
    // package.
    QString m_tree; // the package's files, unpacked

    // Asks dpkg-deb for a single control field. On failure it returns a marker text instead of an
    // empty string, so a failed comparison shows why.
    QString field(const QString& name) const
    {
        const ProcessRun run = runProcess(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, name});
        return run.ok() ? run.outText().trimmed() : QStringLiteral("<dpkg-deb failed>");
    }

private slots:
    // The order matters: build with CPack, work out the .deb's name, then unpack it. Each later
    // slot relies on m_deb and m_tree being set here.
    void initTestCase()
    {
        if (findTool(QStringLiteral("dpkg-deb")).isEmpty() ||
            findTool(QStringLiteral("dpkg-shlibdeps")).isEmpty())
            QSKIP("dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed to build the package");
        QVERIFY(m_work.isValid());
        // CPack gets five minutes and uses the scratch folder both as its output (-B) and as its
        // working directory, so its intermediate files stay out of the build tree.
        const ProcessRun cpack = runProcess(
            QStringLiteral(PINGLARK_CPACK),
            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
             kBuildDir + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"), m_work.path()},
            300000, QProcessEnvironment::systemEnvironment(), m_work.path());
        QVERIFY2(cpack.ok(), cpack.report().constData());

        // The .deb's name ends in dpkg's architecture name, so it is asked for here. If the file
        // is missing, the message lists what CPack actually wrote.
        const ProcessRun arch = runProcess(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        QVERIFY(arch.ok());
        m_deb = m_work.filePath(QStringLiteral("pinglark_%1_%2.deb").arg(kVersion, arch.outText().trimmed()));
        QVERIFY2(QFile::exists(m_deb), qPrintable(QDir(m_work.path()).entryList().join(u' ')));

        m_tree = m_work.filePath(QStringLiteral("tree"));
        const ProcessRun unpack =
            runProcess(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_tree});
        QVERIFY2(unpack.ok(), unpack.report().constData());
    }

    void controlFields()
    {
        QCOMPARE(field(QStringLiteral("Package")), QStringLiteral("pinglark"));
        QCOMPARE(field(QStringLiteral("Version")), kVersion);
        QCOMPARE(field(QStringLiteral("Section")), QStringLiteral("net"));
        QCOMPARE(field(QStringLiteral("Priority")), QStringLiteral("optional"));
        QCOMPARE(field(QStringLiteral("Homepage")), QStringLiteral(PINGLARK_HOMEPAGE));
        // The field must look like "Name <local@domain>", with exactly one @ and no angle brackets
        // inside the name.
        QVERIFY(field(QStringLiteral("Maintainer"))
                    .contains(QRegularExpression(QStringLiteral("^[^<>]+ <[^<>@]+@[^<>@]+>$"))));
        // dpkg-deb prints the synopsis on the first line and the extended description on the lines
        // after it. More than three lines are required, and the synopsis may be at most 80
        // characters.
        const QStringList description = field(QStringLiteral("Description")).split(u'\n');
        QVERIFY2(description.size() > 3, qPrintable(description.join(u'\n')));
        QVERIFY(description.first().size() <= 80);

        // Library dependencies come from the binaries; the SVG icon engine is a plugin,
        // so it is named by hand.
        const QString depends = field(QStringLiteral("Depends"));
        for (const char* lib : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                                "libqt6network6", "libssl3", "libqt6svg6"}) {
            // The name must start the field or follow ", ", and must be followed by a space, comma
            // or the end. So "libc6 (>= 2.34)" counts as libc6, but "libssl3t64" does not count as
            // libssl3.
            QVERIFY2(depends.contains(
                         QRegularExpression(QStringLiteral("(^|, )%1( |,|$)")
                                                .arg(QRegularExpression::escape(QString::fromLatin1(lib))))),
                     qPrintable(QString::fromLatin1(lib) + QStringLiteral(" missing from: ") + depends));
        }
        // pkexec for the elevated write; Qt's own texts (its buttons, the file dialog) in Chinese.
        const QString recommends = field(QStringLiteral("Recommends"));
        QVERIFY2(recommends.contains(QStringLiteral("pkexec")), qPrintable(recommends));
        QVERIFY2(recommends.contains(QStringLiteral("qt6-translations-l10n")), qPrintable(recommends));
    }

    void postrmPurgesHistory_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("removed");
        QTest::newRow("purge") << QStringLiteral("purge") << true;
        QTest::newRow("remove") << QStringLiteral("remove") << false;
        QTest::newRow("upgrade") << QStringLiteral("upgrade") << false;
        QTest::newRow("abort-install") << QStringLiteral("abort-install") << false;
    }

    // Only a purge removes /var/lib/pinglark, the versions that root's hosts-file changes
    // kept. The script runs in a mount namespace of its own, over a scratch /var/lib, so
    // the machine's folder is never touched.
    void postrmPurgesHistory()
    {
        QFETCH(QString, action);
        QFETCH(bool, removed);
        // The control files are extracted once, by the first data row, and the later rows reuse
        // them.
        const QString control = m_work.filePath(QStringLiteral("control"));
        if (!QFileInfo::exists(control)) {
            const ProcessRun extract =
                runProcess(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), m_deb, control});
            QVERIFY2(extract.ok(), extract.report().constData());
        }
        const QString postrm = control + QStringLiteral("/postrm");
        QVERIFY(QFileInfo(postrm).isExecutable());
        const QString unshare = findTool(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare (util-linux) is not installed");

        QTemporaryDir varLib;
        QVERIFY(QDir(varLib.path()).mkpath(QStringLiteral("pinglark/hosts-history")));
        QFile version(varLib.filePath(QStringLiteral("pinglark/hosts-history/1.version")));
        QVERIFY(version.open(QIODevice::WriteOnly));
        version.close();
        QVERIFY(QDir(varLib.path()).mkpath(QStringLiteral("other")));
        // Inside the namespace, the scratch folder is bind-mounted over /var/lib before postrm
        // runs with the action as its argument. Exit code 97 marks a failed mount, so the test can
        // skip instead of failing.
        const QString script = QStringLiteral("mount --bind \"$1\" /var/lib || exit 97\n\"$2\" \"$3\"\n");
        // The second "sh" becomes $0, so the scratch folder, the script and the action arrive as
        // $1 to $3. Private propagation keeps the bind mount from showing outside the namespace.
        const ProcessRun run =
            runProcess(unshare, {QStringLiteral("-m"), QStringLiteral("--propagation"),
                                 QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                                 script, QStringLiteral("sh"), varLib.path(), postrm, action});
        // The test skips when no namespace could be set up: the run did not finish, the mount
        // failed, or unshare itself reported an error.
        if (!run.finished || run.exitCode == 97 ||
            (run.exitCode != 0 && run.errText().contains(QStringLiteral("unshare"))))
            QSKIP(qPrintable(QStringLiteral("no mount namespace here: ") + run.errText()));
        QVERIFY2(run.ok(), run.report().constData());
        // On purge only pinglark's folder must go. The "other" folder must survive every action,
        // so the script cannot wipe all of /var/lib.
        QCOMPARE(QFileInfo::exists(varLib.filePath(QStringLiteral("pinglark"))), !removed);
        QVERIFY(QFileInfo::exists(varLib.filePath(QStringLiteral("other"))));
    }

    void fileList()
    {
        const ProcessRun list = runProcess(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
        QVERIFY2(list.ok(), list.report().constData());
        // "-rwxr-xr-x root/root  12345 2026-12-16 12:00 ./usr/bin/pinglark"
        static const QRegularExpression row(QStringLiteral("^(\\S+) (\\S+)\\s+\\d+ \\S+ \\S+ \\.(/\\S*)$"));
        QStringList files;
        for (const QString& line : list.outText().split(u'\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = row.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QCOMPARE(m.captured(2), QStringLiteral("root/root"));
            const QString mode = m.captured(1);
            const QString path = m.captured(3);
            // Every directory must be 0755. Directories are left out of the file list that is
            // compared below.
            if (mode.startsWith(u'd')) {
                QCOMPARE(mode, QStringLiteral("drwxr-xr-x"));
                continue;
            }
            // Only files under /usr/bin may be executable; every other file must be 0644.
            QVERIFY2(mode == (path.startsWith(QStringLiteral("/usr/bin/")) ? QStringLiteral("-rwxr-xr-x")
                                                                           : QStringLiteral("-rw-r--r--")),
                     qPrintable(line));
            files << path;
        }
        // Sorted, so the order of the archive listing does not affect the comparison.
        files.sort();
        QCOMPARE(files, InstallLayout::expectedFiles(QStringLiteral("/usr"),
                                                     QStringLiteral(PINGLARK_POLKIT_ACTIONS_DIR), true,
                                                     QStringLiteral(PINGLARK_SYSTEMD_UNIT_DIR)));
    }

    void changelogAndCopyright()
    {
        const QString doc = m_tree + QStringLiteral("/usr/share/doc/pinglark/");
        const QByteArray gz = readAll(doc + QStringLiteral("changelog.Debian.gz"));
        // gzip -9n: no file name (FLG 0) and no time stamp, so rebuilds are identical.
        QVERIFY(gz.startsWith("\x1f\x8b\x08"));
        QCOMPARE(int(gz.at(3)), 0);
        // In the gzip header, bytes 4 to 7 hold the modification time.
        QCOMPARE(gz.mid(4, 4), QByteArray(4, '\0'));
        const ProcessRun text = runProcess(
            QStringLiteral("gzip"), {QStringLiteral("-dc"), doc + QStringLiteral("changelog.Debian.gz")});
        QVERIFY(text.ok());
        QVERIFY2(text.outText().startsWith(QStringLiteral("pinglark (%1) ").arg(kVersion)),
                 text.out.constData());
        // This is the Debian changelog trailer: " -- ", the maintainer with an address in angle
        // brackets, two spaces, then a date starting like "Mon, 01 Jan 2024".
        QVERIFY(text.outText().contains(
            QRegularExpression(QStringLiteral("\n -- [^\n]+ <[^\n]+>  \\w{3}, \\d\\d \\w{3} \\d{4} "))));
        QVERIFY(
            readAll(doc + QStringLiteral("copyright"))
                .startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    }

    void packageNamesOnlyItsOwnFiles()
    {
        // The polkit action lets pkexec run the packaged pinglark-cli, under /usr.
        const QByteArray policy =
            readAll(m_tree + QStringLiteral("/usr/share/polkit-1/actions/") + InstallLayout::kPolicyFile);
        QVERIFY(policy.contains(
            "<annotate key=\"org.freedesktop.policykit.exec.path\">/usr/bin/pinglark-cli</annotate>"));
        // Nothing may point into the build folder or a local prefix, which the package's
        // users do not have.
        for (const QString& file : InstallLayout::filesBelow(m_tree)) {
            const QByteArray data = readAll(m_tree + file);
            QVERIFY2(!data.contains(kBuildDir.toUtf8()), qPrintable(file));
            QVERIFY2(!data.contains("/usr/local/"), qPrintable(file));
        }
    }

    void lintian()
    {
        const QString lintian = findTool(QStringLiteral("lintian"));
        if (lintian.isEmpty())
            QSKIP("lintian is not installed");
        // The limit on repeated tags is lifted, so every finding is printed.
        const ProcessRun run = runProcess(lintian, {QStringLiteral("--no-tag-display-limit"), m_deb}, 300000);
        // Only completion is checked here, so the findings are printed before the verdicts below.
        QVERIFY2(run.finished, run.report().constData());
        qInfo().noquote() << "lintian:"
                          << (run.out.isEmpty() ? QStringLiteral("no findings") : run.outText());
        // Errors and warnings both fail; informational tags are shown above.
        static const QRegularExpression serious(QStringLiteral("^[EW]: "),
                                                QRegularExpression::MultilineOption);
        // A line starting with "E: " or "W: " anywhere in the output fails the test, whatever
        // lintian's exit code is.
        QVERIFY2(!serious.match(run.outText()).hasMatch(), run.out.constData());
        QVERIFY2(run.exitCode == 0, run.report().constData());
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
