/*
 * Drives the keeper end to end against a local TLS test server whose loopback addresses can be set
 * to answer late or not at all. Each slot gets a fresh temporary folder that holds the hosts file,
 * the history and the keeper folder. The keep helper builds a Keeper with hooks: one wraps the
 * speed test to log each stage, and one counts requests for full-test candidates. keep runs the
 * keeper once and times the run. Other slots check the standby list, the bounded JSON record of
 * runs, the refusal of folders and files in unsafe hands, file modes, and the status reader.
 * initTestCase sets up the server once; init resets the folder and the server delays before every
 * slot.
 */
#include "TestEnv.h"
#include "TlsTestServer.h"
#include "hosts/HostsEdit.h"
#include "hosts/HostsFile.h"
#include "keeper/Keeper.h"
#include "keeper/KeeperFolder.h"
#include "keeper/KeeperLog.h"
#include "keeper/KeeperSpeedtest.h"
#include "keeper/KeeperStatus.h"
#include "keeper/StandbyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using Outcome = KeeperRun::Outcome;
using Reason = KeeperRun::Reason;

// The keeper's decision against the loopback TLS server (127.0.0.x addresses answer,
// slowly or not at all as a test sets), with a scratch hosts file, history and keeper
// folder; its standby list and its bounded record.
class TestKeeper : public QObject
{
    Q_OBJECT

    std::unique_ptr<TlsTestServer> server;
    // This is replaced in init, so every slot starts with an empty folder, and the old folder is
    // removed when its QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> dir;

    // Nothing creates the hosts file here. A slot that writes none leaves it missing, which
    // unreadableFileIsRecorded relies on.
    QString hostsFile() const { return dir->filePath(u"hosts"_s); }
    QString keeperDir() const { return dir->filePath(u"keeper"_s); }

    // This succeeds only if the file opens and every byte is written; Truncate drops any earlier,
    // longer content.
    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        // A read failure returns a marker text, so a byte comparison with expected content fails
        // instead of matching an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // Returns the address on the pin line for a.test in the current hosts file, or an empty string
    // when there is no such line.
    QString pinned() const
    {
        const HostsFileContent content = read_hosts_file(hostsFile());
        const std::optional<HostsPinLine> pin = find_hosts_pin(content.text, u"a.test"_s);
        return pin ? pin->address : QString();
    }

    // Points the speed test at the server's Good endpoint under the test host name.
    ProbeSettings probe() const
    {
        return {TlsTestServer::host(), server->urlTemplate(TlsTestServer::Endpoint::Good), 2.0};
    }

    // A keeper over the scratch files with `candidates` for its full test; counts the
    // stages that ran.
    struct Run
    {
        KeeperRun run;
        // Counts how often the keeper asked for full-test candidates; zero means the full test
        // never started.
        int candidateCalls = 0;
        QList<KeeperStage> stages;
        // The wall time of keeper.run() alone, measured around that call.
        qint64 ms = 0;
    };
    // maxMs is the time limit an address must meet. In the decision rows, a pin answering in 400
    // ms is slow under a limit of 200. repeat 1 keeps each probe to one pass.
    Run keep(const QStringList& candidates, int maxMs = 300, bool dryRun = false) const
    {
        Run out;
        KeeperOptions options;
        options.hostsPath = hostsFile();
        options.hosts = {u"a.test"_s, u"b.test"_s};
        options.probeHost = TlsTestServer::host();
        options.maxMs = maxMs;
        options.repeat = 1;
        options.dryRun = dryRun;
        options.folder = keeperDir();
        KeeperHooks hooks;
        // The speed test is built once. The hook records each stage before forwarding the call, so
        // stages lists every stage the keeper ran.
        const auto test = keeper_speedtest(probe(), 8, nullptr);
        // These lambdas capture out by reference. They are only called inside keeper.run(), while
        // out is still alive.
        hooks.test = [&out, test](KeeperStage stage, const QStringList& ips, int repeat) {
            out.stages.append(stage);
            return test(stage, ips, repeat);
        };
        // Returns the same candidates on every call. The decision rows expect exactly one call
        // whenever the full test runs.
        hooks.candidates = [&out, candidates]() -> std::optional<QStringList> {
            ++out.candidateCalls;
            return candidates;
        };
        QElapsedTimer clock;
        clock.start();
        Keeper keeper(options, hooks);
        out.run = keeper.run();
        out.ms = clock.elapsed();
        return out;
    }

    // The i-th address gets a time of 0.01 × (i + 1), so the first is the fastest at 0.01 and the
    // second follows at 0.02.
    void saveStandbys(const QStringList& ips, const QString& host = TlsTestServer::host()) const
    {
        QList<StandbyAddress> list;
        for (qsizetype i = 0; i < ips.size(); ++i)
            list.append({ips[i], 0.01 * double(i + 1)});
        // save returns an error text, which is empty on success.
        QVERIFY(StandbyList::fromResults(host, list).save(keeperDir()).isEmpty());
    }

private slots:
    // The server's CA file is registered as an extra trusted CA for the rest of the run, so the
    // probes accept its certificate.
    void initTestCase()
    {
        isolateSettings();
        server = std::make_unique<TlsTestServer>();
        QVERIFY(server->isValid());
        setExtraTrustedCaFileForTesting(server->caFile());
    }

    // Resets everything a slot may change: a fresh folder, history kept under it, no dropped
    // addresses, and no delays for .2 and .5, which decision and
    // noticesWhatHappenedSinceTheLastRun set.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        HostsHistory::setFolderForTesting(dir->filePath(u"history"_s));
        server->setDroppedAddresses({});
        server->setAddressDelayMs(u"127.0.0.2"_s, 0);
        server->setAddressDelayMs(u"127.0.0.5"_s, 0);
    }

    // Clearing the faults here also covers a slot that fails between setting and clearing them.
    void cleanup() { setHostsFaultsForTesting({}); }

    // Undoes the process-wide test overrides set in initTestCase and init.
    void cleanupTestCase()
    {
        setExtraTrustedCaFileForTesting({});
        HostsHistory::setFolderForTesting({});
    }

    // 127.0.0.4 and .9 do not answer, .2 answers in 400 ms, .5 in 100 ms, .3 at once.
    void decision_data()
    {
        QTest::addColumn<QString>("pin");          // empty: nothing pinned
        QTest::addColumn<QStringList>("standbys"); // saved for the probes' host
        QTest::addColumn<QString>("standbyHost");  // empty: the probes' host
        QTest::addColumn<int>("maxMs");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("after"); // the address pinned afterwards
        QTest::addColumn<bool>("fullTest");

        // good starts with a dead address, followed by .5 (100 ms) and .3 (instant). dead holds
        // only addresses that never answer.
        const QStringList good{u"127.0.0.4"_s, u"127.0.0.5"_s, u"127.0.0.3"_s};
        const QStringList dead{u"127.0.0.4"_s, u"127.0.0.9"_s};
        QTest::newRow("a good pin is kept")
            << u"127.0.0.5"_s << good << QString() << 300 << int(Outcome::Kept) << int(Reason::None)
            << u"127.0.0.5"_s << false;
        // The pin .9 is dead, so the good standbys are re-tested. .4 fails, while .5 and .3 pass
        // and .3 is faster, which gives the standbysTested 3 and standbysPassed 2 checked below.
        QTest::newRow("a dead pin: the fastest standby that passes, no full test")
            << u"127.0.0.9"_s << good << QString() << 300 << int(Outcome::Switched) << int(Reason::PinFailed)
            << u"127.0.0.3"_s << false;
        // The pin .2 answers in 400 ms against a 200 ms limit, so it is slow rather than failed.
        QTest::newRow("a slow pin: a standby")
            << u"127.0.0.2"_s << good << QString() << 200 << int(Outcome::Switched) << int(Reason::PinSlow)
            << u"127.0.0.3"_s << false;
        QTest::newRow("nothing pinned: a standby")
            << QString() << good << QString() << 300 << int(Outcome::Switched) << int(Reason::PinMissing)
            << u"127.0.0.3"_s << false;
        QTest::newRow("every standby fails: the full test")
            << u"127.0.0.9"_s << dead << QString() << 300 << int(Outcome::Pinned) << int(Reason::PinFailed)
            << u"127.0.0.3"_s << true;
        // The only standby, .2, takes 400 ms against a 200 ms limit. No standby passes, so the
        // full test picks .3 from the candidates.
        QTest::newRow("standbys over the limit: the full test")
            << u"127.0.0.9"_s << QStringList{u"127.0.0.2"_s} << QString() << 200 << int(Outcome::Pinned)
            << int(Reason::PinFailed) << u"127.0.0.3"_s << true;
        // Standbys saved under another host name are ignored, so the full test runs.
        QTest::newRow("standbys of another host name are not used")
            << u"127.0.0.9"_s << good << u"other.test"_s << 300 << int(Outcome::Pinned)
            << int(Reason::PinFailed) << u"127.0.0.3"_s << true;
        // A standby equal to the dead pin gives no way out, so the full test runs.
        QTest::newRow("the dead pin is no standby of itself")
            << u"127.0.0.9"_s << QStringList{u"127.0.0.9"_s} << QString() << 300 << int(Outcome::Pinned)
            << int(Reason::PinFailed) << u"127.0.0.3"_s << true;
    }

    void decision()
    {
        QFETCH(QString, pin);
        QFETCH(QStringList, standbys);
        QFETCH(QString, standbyHost);
        QFETCH(int, maxMs);
        QFETCH(int, outcome);
        QFETCH(int, reason);
        QFETCH(QString, after);
        QFETCH(bool, fullTest);
        // The server behaves the same for every row: .4 and .9 are dropped, .2 takes 400 ms, .5
        // takes 100 ms, and .3 answers at once.
        server->setDroppedAddresses({u"127.0.0.4"_s, u"127.0.0.9"_s});
        server->setAddressDelayMs(u"127.0.0.2"_s, 400);
        server->setAddressDelayMs(u"127.0.0.5"_s, 100);
        QByteArray before("127.0.0.1 localhost\n");
        // The pin line names both hosts the keeper manages.
        if (!pin.isEmpty())
            before += pin.toLatin1() + " a.test b.test\n";
        QVERIFY(writeFile(hostsFile(), before));
        saveStandbys(standbys, standbyHost.isEmpty() ? TlsTestServer::host() : standbyHost);

        // The candidates are .4, which fails, and .3, which passes, so whenever the full test runs
        // it pins .3.
        const Run r = keep({u"127.0.0.4"_s, u"127.0.0.3"_s}, maxMs);
        QCOMPARE(int(r.run.outcome), outcome);
        QCOMPARE(int(r.run.reason), reason);
        QCOMPARE(pinned(), after);
        QCOMPARE(r.run.address, after);
        // The candidates hook and the Candidates stage must agree on whether the full test ran.
        QCOMPARE(r.candidateCalls, fullTest ? 1 : 0);
        QCOMPARE(r.stages.contains(KeeperStage::Candidates), fullTest);
        // before holds the probe of the earlier pin and is present only when there was one.
        QCOMPARE(r.run.before.has_value(), !pin.isEmpty());
        if (outcome == int(Outcome::Switched)) {
            QCOMPARE(r.run.standbysTested, 3);
            QCOMPARE(r.run.standbysPassed, 2);
            QVERIFY(r.run.version > 0);
        }
        // The record holds the run; a full test leaves its passing addresses as standbys.
        const KeeperLog::Loaded record = KeeperLog::load(keeperDir());
        QVERIFY2(record.error.isEmpty(), qPrintable(record.error));
        // A fresh folder and one run leave exactly one record entry.
        QCOMPARE(record.runs.size(), 1);
        QCOMPARE(record.runs.first().outcome, r.run.outcome);
        QCOMPARE(record.runs.first().address, after);
        // Of the candidates only .3 passed, so it alone becomes the standby list.
        if (fullTest)
            QCOMPARE(StandbyList::load(keeperDir()).ips(), QStringList{u"127.0.0.3"_s});
    }

    // The standby re-test takes seconds, whatever the full test would take: all at once,
    // without the warm-up.
    void standbysAreQuick()
    {
        server->setDroppedAddresses({u"127.0.0.9"_s});
        QVERIFY(writeFile(hostsFile(), "127.0.0.9 a.test\n"));
        saveStandbys({u"127.0.0.3"_s, u"127.0.0.5"_s, u"127.0.0.6"_s, u"127.0.0.7"_s, u"127.0.0.8"_s});
        const Run r = keep({});
        QCOMPARE(r.run.outcome, Outcome::Switched);
        QVERIFY2(r.ms < 8000, qPrintable(QString::number(r.ms)));
        // durationMs is measured inside run(), so it cannot exceed the outer timer.
        QCOMPARE(r.run.durationMs <= r.ms, true);
    }

    // The standby and the only candidate are both dead, so nothing passes. The hosts file stays
    // byte for byte the same and the run counts as unhealthy.
    void nothingPassesLeavesTheFile()
    {
        server->setDroppedAddresses({u"127.0.0.4"_s, u"127.0.0.9"_s});
        const QByteArray before("127.0.0.9 a.test\n");
        QVERIFY(writeFile(hostsFile(), before));
        saveStandbys({u"127.0.0.4"_s});
        const Run r = keep({u"127.0.0.4"_s});
        QCOMPARE(r.run.outcome, Outcome::NonePassed);
        QCOMPARE(r.run.standbysTested, 1);
        QCOMPARE(r.run.candidatesTested, 1);
        QCOMPARE(readFile(hostsFile()), before);
        QVERIFY(!r.run.healthy());
        // A failed re-test leaves no standby it could use.
        QVERIFY(StandbyList::load(keeperDir()).isEmpty());
    }

    // In a dry run the keeper reports the address it would pin but writes neither the hosts file
    // nor its own folder, which is never created.
    void dryRunChangesNothing()
    {
        server->setDroppedAddresses({u"127.0.0.9"_s});
        const QByteArray before("127.0.0.9 a.test\n");
        QVERIFY(writeFile(hostsFile(), before));
        const Run r = keep({u"127.0.0.3"_s}, 300, true);
        QCOMPARE(r.run.outcome, Outcome::WouldPin);
        QCOMPARE(r.run.address, u"127.0.0.3"_s);
        QCOMPARE(readFile(hostsFile()), before);
        QVERIFY(!QFileInfo::exists(keeperDir()));
    }

    // The keeper tells what happened to its pin between two runs, and pins again; the
    // history keeps each text it replaced.
    void noticesWhatHappenedSinceTheLastRun()
    {
        server->setAddressDelayMs(u"127.0.0.5"_s, 100);
        const QByteArray original("127.0.0.1 localhost\n");
        QVERIFY(writeFile(hostsFile(), original));
        // The first run finds no pin, so the full test pins from .3 and .5, and nothing is noticed
        // yet.
        Run r = keep({u"127.0.0.3"_s, u"127.0.0.5"_s});
        QCOMPARE(r.run.outcome, Outcome::Pinned);
        QVERIFY(r.run.noticed.isEmpty());

        // Something resets the file to what it was before the keeper's write.
        QVERIFY(writeFile(hostsFile(), original));
        // No candidates are given from here on, so each later run must find its address among the
        // standbys the earlier runs saved.
        r = keep({});
        QCOMPARE(r.run.noticed, (QStringList{u"pin-removed"_s, u"file-reset"_s}));
        QCOMPARE(r.run.reason, Reason::PinMissing);
        QCOMPARE(r.run.outcome, Outcome::Switched);
        QCOMPARE(pinned(), u"127.0.0.3"_s);

        // The pin line goes, the rest changes too: not a reset.
        QVERIFY(writeFile(hostsFile(), "127.0.0.1 localhost\n10.0.0.1 other.test\n"));
        r = keep({});
        QCOMPARE(r.run.noticed, QStringList{u"pin-removed"_s});
        QCOMPARE(r.run.outcome, Outcome::Switched);

        // Someone pins another working address: said, and kept.
        QVERIFY(writeFile(hostsFile(), "127.0.0.5 a.test b.test\n"));
        r = keep({});
        QCOMPARE(r.run.noticed, QStringList{u"pin-replaced"_s});
        QCOMPARE(r.run.outcome, Outcome::Kept);

        // A run that only kept the pin still knows the text the last write replaced.
        QVERIFY(keep({}).run.noticed.isEmpty());
        // Three runs wrote the file, and the history holds the text each write replaced.
        QCOMPARE(HostsHistory::list(hostsFile()).versions.size(), 3);
        const KeeperLog::Loaded record = KeeperLog::load(keeperDir());
        // The record lists the newest run first, so at(3) is the second of the five runs, the one
        // that met the reset file.
        QCOMPARE(record.runs.size(), 5);
        QCOMPARE(record.runs.at(3).noticed, (QStringList{u"pin-removed"_s, u"file-reset"_s}));
    }

    // A write that security software undoes is recorded as such, and the file keeps what
    // the software left.
    void revertedWriteIsRecorded()
    {
        server->setDroppedAddresses({u"127.0.0.9"_s});
        const QByteArray before("127.0.0.9 a.test\n");
        QVERIFY(writeFile(hostsFile(), before));
        saveStandbys({u"127.0.0.3"_s});
        // A fault injected at the read-back step makes the keeper see its write as undone. It is
        // cleared right after, so the next run writes normally.
        setHostsFaultsForTesting({{HostsStep::ReadBack, 0}});
        const Run r = keep({});
        setHostsFaultsForTesting({});
        QCOMPARE(r.run.outcome, Outcome::WriteReverted);
        QVERIFY2(r.run.detail.contains(u"security software"_s), qPrintable(r.run.detail));
        // address reports the pin still in place, .9, not the standby it tried to write.
        QCOMPARE(r.run.address, u"127.0.0.9"_s);
        QCOMPARE(readFile(hostsFile()), before);
        QCOMPARE(KeeperLog::load(keeperDir()).runs.first().outcome, Outcome::WriteReverted);

        // The next run finds the old pin dead again and writes anew.
        const Run again = keep({});
        // With the fault gone, the same dead pin leads to a switch to the saved standby.
        QCOMPARE(again.run.outcome, Outcome::Switched);
        QCOMPARE(pinned(), u"127.0.0.3"_s);
    }

    // No hosts file is written in this slot, so reading it fails. The keeper records a Failed run
    // before any speed test stage.
    void unreadableFileIsRecorded()
    {
        const Run r = keep({u"127.0.0.3"_s});
        QCOMPARE(r.run.outcome, Outcome::Failed);
        QVERIFY(!r.run.detail.isEmpty());
        QVERIFY(r.stages.isEmpty());
        QCOMPARE(KeeperLog::load(keeperDir()).runs.first().outcome, Outcome::Failed);
    }

    // many lists .12 down to .1 with time i/100, slowest first, so keeping the fastest eight
    // requires a sort and yields .1 to .8.
    void standbyList_data()
    {
        QTest::addColumn<QList<StandbyAddress>>("passed");
        QTest::addColumn<QStringList>("kept");
        QList<StandbyAddress> many;
        for (int i = 12; i >= 1; --i)
            many.append({u"10.0.0.%1"_s.arg(i), i / 100.0});
        QStringList fastest8;
        for (int i = 1; i <= 8; ++i)
            fastest8.append(u"10.0.0.%1"_s.arg(i));
        QTest::newRow("the fastest 8, fastest first") << many << fastest8;
        QTest::newRow("an address twice keeps its faster time")
            << QList<StandbyAddress>{{u"10.0.0.1"_s, 0.3}, {u"10.0.0.2"_s, 0.2}, {u"10.0.0.1"_s, 0.1}}
            << QStringList{u"10.0.0.1"_s, u"10.0.0.2"_s};
        // The two spellings collapse to one entry, written 2001:db8::1.
        QTest::newRow("IPv6 spelt two ways is one address")
            << QList<StandbyAddress>{{u"2001:db8::1"_s, 0.1}, {u"2001:DB8:0::1"_s, 0.2}}
            << QStringList{u"2001:db8::1"_s};
        // A host name, a negative time, an infinite time and a text with a newline are each
        // dropped, leaving only 10.0.0.4.
        QTest::newRow("no address, no time: left out")
            << QList<StandbyAddress>{{u"a.test"_s, 0.1},
                                     {u"10.0.0.1"_s, -1},
                                     {u"10.0.0.2"_s, std::numeric_limits<double>::infinity()},
                                     {u"10.0.0.3\n1.2.3.4 x"_s, 0.1},
                                     {u"10.0.0.4"_s, 0.2}}
            << QStringList{u"10.0.0.4"_s};
    }

    // Built from a test, written and read back: the same list, and only what may be probed.
    void standbyList()
    {
        QFETCH(QList<StandbyAddress>, passed);
        QFETCH(QStringList, kept);
        const StandbyList list = StandbyList::fromResults(u"h.test"_s, passed);
        QCOMPARE(list.ips(), kept);
        QVERIFY(list.save(keeperDir()).isEmpty());
        const StandbyList read = StandbyList::load(keeperDir());
        QCOMPARE(read.ips(), kept);
        QCOMPARE(read.host, u"h.test"_s);
        // Comparing addresses as well as ips checks that the times survive the round trip too.
        QCOMPARE(read.addresses, list.addresses);
    }

    // fromJson rejects each row: text that is not JSON, format 2, and an object with no time.
    void damagedStandbyListIsNotUsed_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("127.0.0.3\n");
        QTest::newRow("another format")
            << QByteArray(R"({"format":2,"host":"h","time":"2026-01-01T00:00:00Z",)"
                          R"("addresses":[]})");
        QTest::newRow("no time") << QByteArray(R"({"format":1,"host":"h","addresses":[]})");
    }

    void damagedStandbyListIsNotUsed()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!StandbyList::fromJson(json));
        // make creates the keeper folder and returns an error text, empty on success. The damaged
        // file is then written into it by hand.
        QVERIFY(KeeperFolder::make(keeperDir()).isEmpty());
        QVERIFY(writeFile(keeperDir() + u"/standby.json"_s, json));
        QString error;
        // load gives an empty list and fills error, so a damaged file leaves the keeper without
        // standbys rather than stopping it.
        QVERIFY(StandbyList::load(keeperDir(), &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // The record keeps the newest runs within its bounds, whatever they hold, and passes
    // over lines that are no record.
    void recordIsBounded()
    {
        KeeperRun run;
        run.time = QDateTime::currentDateTimeUtc();
        run.outcome = Outcome::Kept;
        run.hosts = {u"a.test"_s};
        // Appends kMaxRuns + 20 runs with durationMs set to the index. The oldest 20 are dropped,
        // leaving indexes kMaxRuns + 19 down to 20, newest first.
        for (int i = 0; i < KeeperLog::kMaxRuns + 20; ++i) {
            run.durationMs = i;
            QVERIFY(KeeperLog::append(keeperDir(), run).isEmpty());
        }
        KeeperLog::Loaded loaded = KeeperLog::load(keeperDir());
        QCOMPARE(loaded.runs.size(), KeeperLog::kMaxRuns);
        QCOMPARE(loaded.runs.first().durationMs, qint64(KeeperLog::kMaxRuns + 19));
        QCOMPARE(loaded.runs.last().durationMs, qint64(20));

        // Long details: the size bound holds and the newest run stays.
        run.detail = QString(4000, u'x');
        for (int i = 0; i < 30; ++i) {
            run.durationMs = 1000 + i;
            QVERIFY(KeeperLog::append(keeperDir(), run).isEmpty());
        }
        const QString file = keeperDir() + u'/' + KeeperLog::fileName();
        QVERIFY(QFileInfo(file).size() <= KeeperLog::kMaxBytes);
        loaded = KeeperLog::load(keeperDir());
        // The last of the 30 appends, 1000 + 29, must come first.
        QCOMPARE(loaded.runs.first().durationMs, qint64(1029));
        QVERIFY(loaded.runs.size() < 20);

        // A damaged line (a hand edit) is passed over; the rest is read.
        QByteArray bytes = readFile(file);
        // After the first line, this inserts an object with an unreadable time and a line that is
        // not JSON; loading skips both.
        bytes.insert(bytes.indexOf('\n') + 1, "{\"time\":\"yesterday\"}\nnot json\n");
        QVERIFY(writeFile(file, bytes));
        QCOMPARE(KeeperLog::load(keeperDir()).runs.size(), loaded.runs.size());
        // encode writes exactly one line per run.
        QCOMPARE(KeeperLog::encode({run}).count('\n'), 1);
    }

    void runRoundTripsThroughJson()
    {
        KeeperRun run;
        run.time = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), QTimeZone::utc());
        run.durationMs = 2345;
        run.hostsFile = u"/etc/hosts"_s;
        run.hosts = {u"a.test"_s, u"b.test"_s};
        run.outcome = Outcome::Switched;
        run.reason = Reason::PinFailed;
        run.before = KeeperProbe{u"127.0.0.9"_s, std::nullopt, u"ConnectionRefused"_s};
        run.address = u"127.0.0.3"_s;
        run.mean = 0.0123;
        run.noticed = {u"pin-removed"_s};
        run.standbysTested = 3;
        run.standbysPassed = 2;
        run.version = 7;
        run.fileSha256 = "ab";
        run.replacedSha256 = "cd";
        // Encoding again after decoding must give the same JSON, which checks every field without
        // naming each one.
        const std::optional<KeeperRun> back = KeeperRun::fromJson(run.toJson());
        QVERIFY(back);
        QCOMPARE(back->toJson(), run.toJson());
        QCOMPARE(back->before, run.before);
        // An unknown outcome name makes fromJson fail rather than fall back to some default.
        QVERIFY(!KeeperRun::fromJson(QJsonObject{{u"time"_s, run.toJson().value(u"time"_s)},
                                                 {u"outcome"_s, u"exploded"_s},
                                                 {u"reason"_s, QString()}}));
    }

    // A folder or file that someone else could have put there is not read.
    void untrustedFilesAreNotRead_data()
    {
        // trap selects one of the four cases in the switch below by number.
        QTest::addColumn<int>("trap");
        QTest::newRow("a folder others may write") << 0;
        QTest::newRow("a file of another user") << 1;
        QTest::newRow("a link in place of the file") << 2;
        QTest::newRow("a link in place of the folder") << 3;
    }

    void untrustedFilesAreNotRead()
    {
#ifndef Q_OS_UNIX
        QSKIP("owners and modes are POSIX");
#else
        QFETCH(int, trap);
        if (trap == 1 && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        saveStandbys({u"127.0.0.3"_s});
        const QByteArray dirPath = QFile::encodeName(keeperDir());
        const QByteArray file = dirPath + "/standby.json";
        QString readFrom = keeperDir();
        switch (trap) {
        case 0:
            // Mode 0777 lets every user write into the folder.
            QCOMPARE(::chmod(dirPath.constData(), 0777), 0);
            break;
        case 1:
            QCOMPARE(::chown(file.constData(), 65534, 65534), 0);
            break;
        case 2:
            // The file is moved away and a symbolic link is left in its place.
            QVERIFY(QFile::rename(keeperDir() + u"/standby.json"_s, dir->filePath(u"elsewhere.json"_s)));
            QVERIFY(QFile::link(dir->filePath(u"elsewhere.json"_s), keeperDir() + u"/standby.json"_s));
            break;
        case 3:
            // The folder itself is reached through a symbolic link.
            readFrom = dir->filePath(u"linked"_s);
            QVERIFY(QFile::link(keeperDir(), readFrom));
            break;
        }
        QString error;
        QVERIFY(StandbyList::load(readFrom, &error).isEmpty());
        QVERIFY(!error.isEmpty());
        // Nothing is built on a record it cannot trust either.
        KeeperRun run;
        run.time = QDateTime::currentDateTimeUtc();
        // Appending must fail only in the two folder cases; the file cases do not check append.
        if (trap == 0 || trap == 3)
            QVERIFY(!KeeperLog::append(readFrom, run).isEmpty());
#endif
    }

    // Root's folder and files are readable by every user (the window reads them without a
    // prompt); a user's are private.
    void modesFollowTheOwner()
    {
#ifndef Q_OS_UNIX
        QSKIP("modes are POSIX");
#else
        KeeperRun run;
        run.time = QDateTime::currentDateTimeUtc();
        QVERIFY(KeeperLog::append(keeperDir(), run).isEmpty());
        struct stat folder
        {
        };
        struct stat file
        {
        };
        QCOMPARE(::stat(QFile::encodeName(keeperDir()).constData(), &folder), 0);
        QCOMPARE(::stat(QFile::encodeName(keeperDir() + u'/' + KeeperLog::fileName()).constData(), &file), 0);
        const bool root = ::geteuid() == 0;
        // Only the permission bits are compared. 0755 and 0644 let other users read, while 0700
        // and 0600 do not.
        QCOMPARE(folder.st_mode & 07777, root ? 0755u : 0700u);
        QCOMPARE(file.st_mode & 07777, root ? 0644u : 0600u);
#endif
    }

    void statusReadsTheRecord()
    {
        server->setDroppedAddresses({u"127.0.0.9"_s});
        QVERIFY(writeFile(hostsFile(), "127.0.0.9 a.test\n"));
        saveStandbys({u"127.0.0.3"_s, u"127.0.0.5"_s});
        keep({});
        // readRecord loads the keeper folder into a status holding the runs, the standbys and any
        // error.
        const KeeperStatus status = KeeperStatus::readRecord(10, keeperDir());
        QVERIFY(status.error.isEmpty());
        QCOMPARE(status.runs.size(), 1);
        // With a single run, the last check and the last run are the same entry.
        QCOMPARE(status.lastCheck(), status.last());
        QCOMPARE(status.last()->outcome, Outcome::Switched);
        // The list keeps the standbys that passed this run's re-test (both, unless a loaded
        // machine made one miss its time), the one pinned among them.
        QCOMPARE(status.standbys.ips(), StandbyList::load(keeperDir()).ips());
        QVERIFY(status.standbys.ips().contains(status.last()->address));
        const QJsonObject json = status.toJson();
        QCOMPARE(json.value(u"runs"_s).toArray().first().toObject().value(u"outcome"_s).toString(),
                 u"switched"_s);
        QCOMPARE(json.value(u"schedule"_s).toObject().value(u"status"_s).toString(), u"unknown"_s);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication without a GUI before running the slots.
QTEST_GUILESS_MAIN(TestKeeper)
#include "tst_keeper.moc"
