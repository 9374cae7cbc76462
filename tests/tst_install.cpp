// Installs the build into a temporary DESTDIR and checks the tree as a desktop and a
// packager see it: the file list, binaries without a run path, the desktop entry,
// AppStream data, polkit action, icons and manual pages, and the validators' verdict
// where they are installed.

#include "InstallLayout.h"
#include "ProcessRun.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <map>

namespace {

// Each value comes from a preprocessor definition set at build time. kPolkitDir and kUnitDir may
// be absolute or relative to kPrefix, and polkitAction and systemdUnits resolve both forms.
const QString kBuildDir = QStringLiteral(PINGLARK_BUILD_DIR);
const QString kPrefix = QStringLiteral(PINGLARK_INSTALL_PREFIX);
const QString kPolkitDir = QStringLiteral(PINGLARK_POLKIT_ACTIONS_DIR);
const QString kUnitDir = QStringLiteral(PINGLARK_SYSTEMD_UNIT_DIR);
const QString kVersion = QStringLiteral(PINGLARK_VERSION);
const QString kHomepage = QStringLiteral(PINGLARK_HOMEPAGE);

// Returns an empty array when the file cannot be opened, so an absent file shows up later as a
// failed comparison or parse check rather than here.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Elements of an XML file as (path of element names, xml:lang) -> texts, plus the
// attributes of every element under the key "path@attribute".
struct XmlIndex
{
    // Keys are element paths joined with '/'. Text of an element that carries xml:lang gets
    // "[lang]" appended, e.g. "component/summary[zh_CN]". Attribute keys use the bare path, e.g.
    // "component@type". Equal keys keep document order, so repeated elements such as
    // provides/binary are all kept in sequence.
    std::multimap<QString, QString> texts;
    // Empty when the whole document parsed. Otherwise it holds the reader's message, and texts
    // holds only what was read before the error.
    QString error;

    // Every value stored under key, in insertion order; empty when the key never occurred.
    QStringList all(const QString& key) const
    {
        QStringList out;
        for (auto [it, end] = texts.equal_range(key); it != end; ++it)
            out << it->second;
        return out;
    }
    // Returns the single value under key. For none or several it returns a marker such as "<0
    // values>" or "<2 values>". The marker fails any comparison with a real value, shows the count
    // in the failure message, and its leading '<' is what polkitAction tests for.
    QString one(const QString& key) const
    {
        const QStringList a = all(key);
        return a.size() == 1 ? a.first() : QStringLiteral("<%1 values>").arg(a.size());
    }
};

XmlIndex indexXml(const QByteArray& data)
{
    XmlIndex index;
    QXmlStreamReader xml(data);
    // path and langs are parallel stacks with one entry per open element, pushed at each start tag
    // and popped at each end tag.
    QStringList path;
    QStringList langs;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            path << xml.name().toString();
            // Only the element's own xml:lang counts: a child of a localised element gets no
            // suffix unless it carries xml:lang itself, so a key like
            // "component/description/p[zh_CN]" needs the attribute on each p.
            langs << xml.attributes().value(QStringLiteral("xml:lang")).toString();
            const QString key = path.join(u'/');
            // Attributes, xml:lang among them, are stored under the element path without the
            // language suffix, e.g. the version of component/releases/release becomes
            // "component/releases/release@version".
            for (const QXmlStreamAttribute& a : xml.attributes())
                index.texts.emplace(key + u'@' + a.qualifiedName().toString(), a.value().toString());
        } else if (xml.isEndElement()) {
            path.removeLast();
            langs.removeLast();
        } else if (xml.isCharacters() && !xml.isWhitespace() && !path.isEmpty()) {
            const QString lang = langs.last();
            index.texts.emplace(path.join(u'/') + (lang.isEmpty() ? QString() : u'[' + lang + u']'),
                                xml.text().toString().simplified());
        }
    }
    if (xml.hasError())
        index.error = xml.errorString();
    return index;
}

} // namespace

// Each slot checks one aspect of the single install that initTestCase performs into m_dest. The
// temporary directory and everything installed in it are removed when the test object is
// destroyed.
class TestInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dest;
    QString m_root; // DESTDIR + prefix

    // relative is joined with '/', so it must not start with one, e.g. "bin/pinglark".
    QString installed(const QString& relative) const { return m_root + u'/' + relative; }

private slots:
    // Runs once before every other slot. A failed install stops the whole test, since each check
    // reads the installed tree.
    void initTestCase()
    {
        QVERIFY(m_dest.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // DESTDIR is passed through the environment, so cmake --install writes below the temporary
        // directory instead of the real prefix.
        env.insert(QStringLiteral("DESTDIR"), m_dest.path());
        const ProcessRun run =
            runProcess(QStringLiteral(PINGLARK_CMAKE), {QStringLiteral("--install"), kBuildDir}, 120000, env);
        QVERIFY2(run.ok(), run.report().constData());
        // Plain concatenation relies on kPrefix starting with '/': a DESTDIR of /tmp/x and prefix
        // /usr give /tmp/x/usr.
        m_root = m_dest.path() + kPrefix;
    }

    void fileList()
    {
        // Both lists hold paths below DESTDIR with a leading '/', as the QFileInfo built from
        // m_dest.path() + f assumes. Absent and unexpected files are collected separately so one
        // failure reports both directions.
        const QStringList expected = InstallLayout::expectedFiles(kPrefix, kPolkitDir, false, kUnitDir);
        const QStringList actual = InstallLayout::filesBelow(m_dest.path());
        QStringList missing;
        QStringList extra;
        for (const QString& f : expected) {
            if (!actual.contains(f))
                missing << f;
        }
        for (const QString& f : actual) {
            if (!expected.contains(f))
                extra << f;
        }
        QVERIFY2(missing.isEmpty() && extra.isEmpty(),
                 qPrintable(QStringLiteral("missing: %1\nunexpected: %2")
                                .arg(missing.join(QStringLiteral(", ")), extra.join(QStringLiteral(", ")))));
        // Only files whose path contains a /bin/ segment may be executable, and each of them must
        // be. Any other executable file, or a binary without the bit, fails with its path.
        for (const QString& f : actual) {
            const QFileInfo info(m_dest.path() + f);
            const bool executable = f.contains(QStringLiteral("/bin/"));
            QVERIFY2(info.isExecutable() == executable, qPrintable(f));
        }
    }

    void binariesRunWithoutRunPath_data()
    {
        QTest::addColumn<QString>("binary");
        QTest::newRow("pinglark") << QStringLiteral("bin/pinglark");
        QTest::newRow("pinglark-cli") << QStringLiteral("bin/pinglark-cli");
    }

    void binariesRunWithoutRunPath()
    {
        QFETCH(QString, binary);
        const QString readelf = findTool(QStringLiteral("readelf"));
        if (readelf.isEmpty())
            QSKIP("readelf (binutils) is not installed");
        const ProcessRun run = runProcess(readelf, {QStringLiteral("-d"), installed(binary)});
        QVERIFY2(run.ok(), run.report().constData());
        // Requiring NEEDED entries makes sure readelf really listed a dynamic section. Without it,
        // empty output would also show no RPATH or RUNPATH.
        QVERIFY(run.out.contains("(NEEDED)"));
        QVERIFY2(!run.out.contains("(RPATH)") && !run.out.contains("(RUNPATH)"), run.out.constData());
    }

    void installedCliRuns()
    {
        // Runs the binary from DESTDIR as installed. Its trimmed stdout must be exactly
        // "pinglark-cli " followed by the configured version.
        const ProcessRun run =
            runProcess(installed(QStringLiteral("bin/pinglark-cli")), {QStringLiteral("--version")});
        QVERIFY2(run.ok(), run.report().constData());
        QCOMPARE(run.outText().trimmed(), QStringLiteral("pinglark-cli ") + kVersion);
    }

    void desktopEntry()
    {
        const QString path = installed(QStringLiteral("share/applications/org.thornwick.Pinglark.desktop"));
        QMap<QString, QString> entry;
        // Reads key=value lines regardless of group. eq > 0 skips group headers, blank lines and
        // lines starting with '='. QMap::insert keeps the last value when a key recurs in another
        // group.
        for (const QString& line : QString::fromUtf8(readAll(path)).split(u'\n')) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0)
                entry.insert(line.left(eq), line.mid(eq + 1));
        }
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("pinglark"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), InstallLayout::kAppId);
        // Each of these keys needs both an untranslated value and a zh_CN translation.
        for (const char* key : {"Name", "GenericName", "Comment", "Keywords"}) {
            const QString k = QString::fromLatin1(key);
            QVERIFY2(!entry.value(k).isEmpty(), key);
            QVERIFY2(!entry.value(k + QStringLiteral("[zh_CN]")).isEmpty(), key);
        }
        QVERIFY(!entry.value(QStringLiteral("Categories")).isEmpty());

        const QString validator = findTool(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
        const ProcessRun run = runProcess(validator, {path});
        // No errors and no warnings: it prints nothing at all then.
        QVERIFY2(run.ok() && run.out.trimmed().isEmpty() && run.err.trimmed().isEmpty(),
                 run.report().constData());
    }

    void appstreamMetadata()
    {
        const QString path = installed(QStringLiteral("share/metainfo/org.thornwick.Pinglark.metainfo.xml"));
        const XmlIndex xml = indexXml(readAll(path));
        QVERIFY2(xml.error.isEmpty(), qPrintable(xml.error));
        // one() also requires exactly one id element; a duplicate yields the "<2 values>" marker
        // and fails.
        QCOMPARE(xml.one(QStringLiteral("component/id")), InstallLayout::kAppId);
        QCOMPARE(xml.one(QStringLiteral("component@type")), QStringLiteral("desktop-application"));
        QCOMPARE(xml.one(QStringLiteral("component/launchable")),
                 InstallLayout::kAppId + QStringLiteral(".desktop"));
        // QStringList comparison is order-sensitive, so both binaries must be listed, and in this
        // order.
        QCOMPARE(xml.all(QStringLiteral("component/provides/binary")),
                 (QStringList{QStringLiteral("pinglark"), QStringLiteral("pinglark-cli")}));
        // Exactly one release element is allowed, and its version attribute must equal the
        // configured version.
        QCOMPARE(xml.one(QStringLiteral("component/releases/release@version")), kVersion);
        QVERIFY(!xml.all(QStringLiteral("component/content_rating@type")).isEmpty());
        QVERIFY(xml.all(QStringLiteral("component/url")).contains(kHomepage));
        // Untranslated and zh_CN text must both exist for the summary and for at least one
        // description paragraph.
        for (const char* key : {"component/summary", "component/description/p"}) {
            QVERIFY2(!xml.all(QString::fromLatin1(key)).isEmpty(), key);
            QVERIFY2(!xml.all(QString::fromLatin1(key) + QStringLiteral("[zh_CN]")).isEmpty(), key);
        }

        const QString validator = findTool(QStringLiteral("appstreamcli"));
        if (validator.isEmpty())
            QSKIP("appstreamcli (appstream) is not installed");
        const ProcessRun run =
            runProcess(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), path});
        // Only run.ok() decides here; unlike the desktop-file check, output printed by the
        // validator does not fail the test by itself.
        QVERIFY2(run.ok(), run.report().constData());
    }

    void polkitAction()
    {
        // An absolute policy directory lies directly under DESTDIR; a relative one is taken
        // relative to the installed prefix.
        const QString policyDir =
            QDir::isAbsolutePath(kPolkitDir) ? m_dest.path() + kPolkitDir : installed(kPolkitDir);
        const XmlIndex xml = indexXml(readAll(policyDir + u'/' + InstallLayout::kPolicyFile));
        QVERIFY2(xml.error.isEmpty(), qPrintable(xml.error));
        // Every key below starts from this path. one() fails each check unless the file holds
        // exactly one action with exactly one such value.
        const QString action = QStringLiteral("policyconfig/action");
        QCOMPARE(xml.one(action + QStringLiteral("@id")),
                 QStringLiteral("org.thornwick.pinglark.write-hosts"));
        QCOMPARE(xml.one(action + QStringLiteral("/defaults/allow_any")), QStringLiteral("auth_admin"));
        QCOMPARE(xml.one(action + QStringLiteral("/defaults/allow_inactive")), QStringLiteral("auth_admin"));
        // A password for every elevated write: a kept authorisation would let any process
        // of the user run the helper as root for minutes.
        QCOMPARE(xml.one(action + QStringLiteral("/defaults/allow_active")), QStringLiteral("auth_admin"));
        QCOMPARE(xml.one(action + QStringLiteral("/annotate@key")),
                 QStringLiteral("org.freedesktop.policykit.exec.path"));
        // pkexec may run exactly the pinglark-cli of this install.
        const QString cli = xml.one(action + QStringLiteral("/annotate"));
        // The annotated path is the one on the target system, without DESTDIR. The next check maps
        // it into DESTDIR to find the file actually installed.
        QCOMPARE(cli, kPrefix + QStringLiteral("/bin/pinglark-cli"));
        QVERIFY(QFileInfo(m_dest.path() + cli).isExecutable());
        // Each check only rejects the '<' marker of one(). It requires exactly one description and
        // one message, both untranslated and in zh_CN, without comparing their wording.
        for (const char* key : {"/description", "/message"}) {
            QVERIFY2(!xml.one(action + QString::fromLatin1(key)).startsWith(u'<'), key);
            QVERIFY2(!xml.one(action + QString::fromLatin1(key) + QStringLiteral("[zh_CN]")).startsWith(u'<'),
                     key);
        }
    }

    // The repin units: installed, not enabled, starting the installed pinglark-cli in a
    // sandbox that can write the hosts file and keep its versions, and nothing else of
    // /etc; systemd itself checks them where it is there.
    void systemdUnits()
    {
        // Resolved the same way as the policy directory in polkitAction.
        const QString dir = QDir::isAbsolutePath(kUnitDir) ? m_dest.path() + kUnitDir : installed(kUnitDir);
        QMap<QString, QStringList> service;
        QMap<QString, QStringList> timer;
        // Both unit files are read into maps from each key to all its values in file order, across
        // all sections. Comparing against a one-element list therefore also rejects a key set
        // twice. Lines starting with '#' are skipped.
        for (auto [file, keys] : {std::pair{QStringLiteral("pinglark-repin.service"), &service},
                                  std::pair{QStringLiteral("pinglark-repin.timer"), &timer}}) {
            for (const QString& line : QString::fromUtf8(readAll(dir + u'/' + file)).split(u'\n')) {
                const qsizetype eq = line.indexOf(u'=');
                if (eq > 0 && !line.startsWith(u'#'))
                    (*keys)[line.left(eq)].append(line.mid(eq + 1));
            }
        }
        const QString cli = kPrefix + QStringLiteral("/bin/pinglark-cli");
        QCOMPARE(service.value(QStringLiteral("Type")), QStringList{QStringLiteral("oneshot")});
        // ExecStart must name pinglark-cli by its prefix path, not the DESTDIR one, followed by
        // its arguments. The next line confirms that the file exists and is executable under
        // DESTDIR.
        QCOMPARE(service.value(QStringLiteral("ExecStart")),
                 QStringList{cli + QStringLiteral(" repin --scheduled")});
        QVERIFY(QFileInfo(m_dest.path() + cli).isExecutable());
        QCOMPARE(service.value(QStringLiteral("ProtectSystem")), QStringList{QStringLiteral("strict")});
        QCOMPARE(service.value(QStringLiteral("ReadWritePaths")), QStringList{QStringLiteral("/etc/hosts")});
        QCOMPARE(service.value(QStringLiteral("CapabilityBoundingSet")),
                 QStringList{QStringLiteral("CAP_DAC_OVERRIDE")});
        QCOMPARE(service.value(QStringLiteral("MemoryDenyWriteExecute")), QStringList{QStringLiteral("yes")});
        QCOMPARE(service.value(QStringLiteral("ProtectProc")), QStringList{QStringLiteral("invisible")});
        QCOMPARE(service.value(QStringLiteral("ProcSubset")), QStringList{QStringLiteral("pid")});
        QCOMPARE(service.value(QStringLiteral("StateDirectory")), QStringList{QStringLiteral("pinglark")});
        // The keeper's record inside is for every user to read; the history keeps its own 0700.
        QCOMPARE(service.value(QStringLiteral("StateDirectoryMode")), QStringList{QStringLiteral("0755")});
        QCOMPARE(service.value(QStringLiteral("PrivateTmp")), QStringList{QStringLiteral("yes")});
        QCOMPARE(service.value(QStringLiteral("NoNewPrivileges")), QStringList{QStringLiteral("yes")});
        QVERIFY(!service.contains(QStringLiteral("WantedBy"))); // started by the timer only
        QCOMPARE(timer.value(QStringLiteral("OnCalendar")), QStringList{QStringLiteral("daily")});
        QCOMPARE(timer.value(QStringLiteral("Persistent")), QStringList{QStringLiteral("true")});
        // Only presence is checked; any delay value is accepted.
        QVERIFY(!timer.value(QStringLiteral("RandomizedDelaySec")).isEmpty());
        QCOMPARE(timer.value(QStringLiteral("WantedBy")), QStringList{QStringLiteral("timers.target")});

        const QString analyze = findTool(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze (systemd) is not installed");
        // Checked as installed, except that ExecStart names the binary in DESTDIR, which
        // systemd-analyze wants to find; the manual page is not installed on this system.
        QTemporaryDir copy;
        // Each unit from the layout's list is copied with only its ExecStart path rewritten. A
        // short write fails before systemd-analyze can see a truncated file.
        for (const QString& unit : InstallLayout::kSystemdUnits) {
            QByteArray text = readAll(dir + u'/' + unit);
            text.replace("ExecStart=" + cli.toUtf8(), "ExecStart=" + (m_dest.path() + cli).toUtf8());
            QFile f(copy.filePath(unit));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
        }
        // A pass needs both a successful exit and silence on stdout and stderr, so warnings fail
        // as well.
        const ProcessRun run = runProcess(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"),
                                                    copy.filePath(QStringLiteral("pinglark-repin.service")),
                                                    copy.filePath(QStringLiteral("pinglark-repin.timer"))});
        QVERIFY2(run.ok() && run.out.trimmed().isEmpty() && run.err.trimmed().isEmpty(),
                 run.report().constData());

        // systemd's own measure of what the service may still do (2.6 with all of /etc
        // writable and without the memory and /proc restrictions).
        const ProcessRun security =
            runProcess(analyze, {QStringLiteral("security"), QStringLiteral("--offline=true"),
                                 copy.filePath(QStringLiteral("pinglark-repin.service"))});
        // The pattern takes one decimal place: a line ending "pinglark-repin.service: 1.9"
        // captures "1.9", and further digits are ignored.
        const QRegularExpressionMatch level =
            QRegularExpression(
                QStringLiteral("Overall exposure level for pinglark-repin\\.service: (\\d+\\.\\d)"))
                .match(QString::fromUtf8(security.out));
        // Without the summary line, as when this systemd-analyze does not support --offline, the
        // check is skipped with the tool's full report instead of failing.
        if (!level.hasMatch())
            QSKIP(qPrintable(QStringLiteral("systemd-analyze security --offline is not available here: ") +
                             QString::fromUtf8(security.report())));
        // The capture is compared as a number: "1.9" passes and "2.4" fails against the 2.3 limit.
        qInfo("exposure level: %s", qPrintable(level.captured(1)));
        QVERIFY2(level.captured(1).toDouble() <= 2.3, security.report().constData());
    }

    void iconSizes()
    {
        const QString theme = installed(QStringLiteral("share/icons/hicolor/"));
        // For each size n, the PNG in the nxn folder must report n by n pixels; a size of 48 means
        // 48x48/apps and a decoded size of (48, 48).
        for (int size : InstallLayout::kIconSizes) {
            const QString png = theme + QStringLiteral("%1x%1/apps/org.thornwick.Pinglark.png").arg(size);
            QCOMPARE(InstallLayout::pngSize(readAll(png)), qMakePair(size, size));
        }
        // The scalable icon is only checked to contain an <svg element; it is not parsed.
        QVERIFY(readAll(theme + QStringLiteral("scalable/apps/org.thornwick.Pinglark.svg")).contains("<svg"));
    }

    void manPages_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("synopsis");
        // Each page gets an English row and a zh_CN row, four rows in all. The synopsis column
        // holds the section heading man must render in that language.
        for (const char* page : {"pinglark.1", "pinglark-cli.1"}) {
            QTest::addRow("%s", page)
                << QStringLiteral("man/man1/") << QString::fromLatin1(page) << QStringLiteral("SYNOPSIS");
            QTest::addRow("%s Chinese", page)
                << QStringLiteral("man/zh_CN/man1/") << QString::fromLatin1(page) << QStringLiteral("概要");
        }
    }

    void manPages()
    {
        QFETCH(QString, folder);
        QFETCH(QString, page);
        QFETCH(QString, synopsis);
        const QString gz = installed(QStringLiteral("share/") + folder + page + QStringLiteral(".gz"));
        // Decompresses to stdout, so the roff text arrives in unzip.out and the installed file is
        // left untouched.
        const ProcessRun unzip = runProcess(QStringLiteral("gzip"), {QStringLiteral("-dc"), gz});
        QVERIFY2(unzip.ok(), unzip.report().constData());
        const QString roff = unzip.outText();
        // MultilineOption lets ^ match the .TH line anywhere in the page. The line must give
        // section 1, a quoted YYYY-MM-DD date and "Pinglark <version>" as the next argument, with
        // the version in capture 2.
        const QRegularExpression th(
            QStringLiteral("^\\.TH \\S+ 1 \"(\\d{4}-\\d\\d-\\d\\d)\" \"Pinglark (\\S+)\""),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = th.match(roff);
        QVERIFY2(m.hasMatch(), "no .TH line with date and version");
        QCOMPARE(m.captured(2), kVersion);

        // man reads the language from the folder (and breaks Chinese lines only then).
        QTemporaryDir dir;
        // For that reason the temporary copy keeps the man/man1 or man/zh_CN/man1 layout below its
        // root.
        QVERIFY(QDir(dir.path()).mkpath(folder));
        const QString plain = dir.filePath(folder + page);
        {
            QFile f(plain);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(unzip.out);
        }
        const QString mandoc = findTool(QStringLiteral("mandoc"));
        if (!mandoc.isEmpty()) {
            const ProcessRun lint =
                runProcess(mandoc, {QStringLiteral("-T"), QStringLiteral("lint"), QStringLiteral("-W"),
                                    QStringLiteral("warning"), plain});
            // Any lint message at warning level or above fails, since stdout has to stay empty
            // besides a successful exit.
            QVERIFY2(lint.ok() && lint.out.isEmpty(), lint.report().constData());
        }
        const QString man = findTool(QStringLiteral("man"));
        // Rendering needs both man and groff. A fixed MANWIDTH keeps line breaking the same on
        // every terminal, and any warning printed to stderr fails the test.
        if (!man.isEmpty() && !findTool(QStringLiteral("groff")).isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
            const ProcessRun render =
                runProcess(man, {QStringLiteral("--warnings"), QStringLiteral("-l"), plain}, 60000, env);
            QVERIFY2(render.ok() && render.err.isEmpty(), render.report().constData());
            QVERIFY(render.outText().contains(synopsis));
        }
        if (mandoc.isEmpty() && man.isEmpty())
            QSKIP("neither mandoc nor man is installed");
    }

    void copyrightFile()
    {
        const QString text =
            QString::fromUtf8(readAll(installed(QStringLiteral("share/doc/pinglark/copyright"))));
        QVERIFY(text.startsWith(
            QStringLiteral("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
        // The surrounding newlines make Source and License match whole lines; a Source naming the
        // homepage plus a path would not count.
        QVERIFY(text.contains(QStringLiteral("\nSource: ") + kHomepage + u'\n'));
        QVERIFY(text.contains(QStringLiteral("\nLicense: GPL-3\n")));
    }
};

// Only a QCoreApplication is created, since inspecting the installed tree needs no GUI.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
