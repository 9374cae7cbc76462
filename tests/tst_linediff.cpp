/*
 * Checks the line diff, its folding into context, the hosts-file version diff and the parsing of
 * hosts change descriptions, mostly through Qt Test data tables. Each diff result is turned into a
 * short text by script(), so a whole edit script can be compared as one string, and words() builds
 * line lists from space-separated tokens. Each table-driven test pairs a _data function, which
 * adds the columns and rows, with a function of the same name that fetches them. Qt Test runs that
 * function once per row.
 */
#include "hosts/HostsChangeDescription.h"
#include "hosts/HostsVersionDiff.h"
#include "util/LineDiff.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The script in the short form "=a -b +c".
QString script(const QList<DiffLine>& diff)
{
    // Each DiffLine becomes one token marked by its op. A Skipped entry shows its count instead of
    // text, so a fold of four lines reads "~4".
    QStringList out;
    for (const DiffLine& d : diff) {
        switch (d.op) {
        case DiffLine::Op::Same:
            out.append(u'=' + d.text);
            break;
        case DiffLine::Op::Removed:
            out.append(u'-' + d.text);
            break;
        case DiffLine::Op::Added:
            out.append(u'+' + d.text);
            break;
        case DiffLine::Op::Skipped:
            out.append(u'~' + QString::number(d.skipped));
            break;
        }
    }
    // With no entries the join gives an empty string, which is what the "both empty" row expects.
    return out.join(u' ');
}

QStringList words(const char* text)
{
    // SkipEmptyParts means doubled spaces add no empty lines, and an empty text gives an empty
    // list.
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

class TestLineDiff : public QObject
{
    Q_OBJECT

private slots:
    // Each script is a shortest one, removals before additions in a changed run.
    void diff_data()
    {
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both empty") << QStringList() << QStringList() << QString();
        QTest::newRow("identical") << words("a b c") << words("a b c") << u"=a =b =c"_s;
        QTest::newRow("from nothing") << QStringList() << words("a b") << u"+a +b"_s;
        QTest::newRow("to nothing") << words("a b") << QStringList() << u"-a -b"_s;
        QTest::newRow("one replaced") << words("a b c") << words("a x c") << u"=a -b +x =c"_s;
        QTest::newRow("added at the end") << words("a b") << words("a b c") << u"=a =b +c"_s;
        QTest::newRow("removed at the start") << words("a b c") << words("b c") << u"-a =b =c"_s;
        QTest::newRow("pin replaces a line, keeps the rest")
            << words("l 1.1.1.1 p 9.9.9.9 q") << words("l 2.2.2.2 p 9.9.9.9 q")
            << u"=l -1.1.1.1 +2.2.2.2 =p =9.9.9.9 =q"_s;
        QTest::newRow("two separate changes")
            << words("a b c d e f") << words("a B c d E f") << u"=a -b +B =c =d -e +E =f"_s;
        // A line that moves is not reported as a move: it shows as a removal where it was and an
        // addition where it lands.
        QTest::newRow("moved line") << words("a b c") << words("b c a") << u"-a =b =c +a"_s;
        // With repeated lines several shortest scripts exist, and this row fixes which x is
        // removed and which one is added.
        QTest::newRow("repeated lines") << words("x x y x") << words("x y x x") << u"=x -x =y +x =x"_s;
        QTest::newRow("nothing in common") << words("a b") << words("c d") << u"-a -b +c +d"_s;
    }

    void diff()
    {
        QFETCH(QStringList, from);
        QFETCH(QStringList, to);
        QFETCH(QString, expected);
        QCOMPARE(script(line_diff(from, to)), expected);
    }

    // Whatever the input, the kept and removed lines give back the first text and the kept
    // and added ones the second, also past the limit where lines are no longer paired.
    void scriptRebuildsBothTexts_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("step");
        QTest::newRow("every third line changed") << 300 << 3;
        // With step 1 every index passes i % step == 0, so every line is replaced and the script
        // needs about twice as many edits as there are lines, which is well past kMaxDiffEdits.
        QTest::newRow("beyond the edit limit") << int(kMaxDiffEdits) + 500 << 1;
    }

    void scriptRebuildsBothTexts()
    {
        QFETCH(int, lines);
        QFETCH(int, step);
        QStringList from;
        QStringList to;
        for (int i = 0; i < lines; ++i) {
            from.append(u"line %1"_s.arg(i));
            // Lines whose index is a multiple of step get new text and the others are copied, so
            // the two lists share all remaining lines.
            to.append(i % step == 0 ? u"other %1"_s.arg(i) : from.last());
        }
        // The extra line at index 5 shifts the rest of the second list by one, so the diff has to
        // realign instead of comparing index by index.
        to.insert(5, u"inserted"_s);
        const QList<DiffLine> diff = line_diff(from, to);
        QStringList a;
        QStringList b;
        qsizetype changed = 0;
        for (const DiffLine& d : diff) {
            // Kept lines belong to both texts, removed ones only to the first, and added ones only
            // to the second.
            if (d.op != DiffLine::Op::Added)
                a.append(d.text);
            if (d.op != DiffLine::Op::Removed)
                b.append(d.text);
            changed += d.op != DiffLine::Op::Same ? 1 : 0;
        }
        QCOMPARE(a, from);
        QCOMPARE(b, to);
        // For 300 lines and step 3, indices 0, 3, ..., 297 give (300 + 2) / 3 = 100 replaced
        // lines, each a removal plus an addition, plus the inserted line: 201. The count is
        // checked only when step is above 1.
        if (step > 1)
            QCOMPARE(changed, 2 * ((lines + step - 1) / step) + 1);
    }

    // Runs of unchanged lines far from a change fold into one line; a run of one line
    // is shown, since its fold would take as much room.
    void context_data()
    {
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("expected");
        QTest::newRow("change in the middle")
            << words("a b c d e f g h i") << words("a b c d X f g h i") << 2 << u"~2 =c =d -e +X =f =g ~2"_s;
        QTest::newRow("near changes share their context")
            << words("a b c d e f g") << words("A b c d e f G") << 2 << u"-a +A =b =c =d =e =f -g +G"_s;
        QTest::newRow("far changes get a fold each")
            << words("a b c d e f g h") << words("A b c d e f g H") << 1 << u"-a +A =b ~4 =g -h +H"_s;
        QTest::newRow("no change folds all") << words("a b c") << words("a b c") << 1 << u"~3"_s;
    }

    void context()
    {
        QFETCH(QStringList, from);
        QFETCH(QStringList, to);
        QFETCH(int, context);
        QFETCH(QString, expected);
        // The context pass works on a finished line_diff result, so both steps are exercised
        // together.
        QCOMPARE(script(diff_with_context(line_diff(from, to), context)), expected);
    }

    // The hosts file's bytes are compared as text lines: line ends alone are no change.
    void hostsVersionDiff()
    {
        const HostsVersionDiff same = hosts_version_diff("a\r\nb\r\n", "a\nb\n");
        // The two byte strings differ only in their line ends, so they are not identical yet have
        // no line changes.
        QVERIFY(!same.identical);
        QVERIFY(!same.changes());
        const HostsVersionDiff pin = hosts_version_diff("127.0.0.1 localhost\n2.2.2.2 x.example\n",
                                                        "127.0.0.1 localhost\n1.1.1.1 x.example\n");
        QVERIFY(pin.changes());
        // The removed line comes from the first argument, so the diff runs from the first text to
        // the second.
        QCOMPARE(script(pin.lines), u"=127.0.0.1 localhost -2.2.2.2 x.example +1.1.1.1 x.example"_s);
        // Equal bytes are reported as identical.
        QVERIFY(hosts_version_diff("a\n", "a\n").identical);
    }

    void changeDescriptions_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<qint64>("version");
        using K = HostsChangeDescription::Kind;
        QTest::newRow("pin") << u"pin 1.1.1.1 a.example b.example"_s << int(K::Pin) << u"1.1.1.1"_s
                             << QStringList{u"a.example"_s, u"b.example"_s} << qint64(0);
        QTest::newRow("remove") << u"remove a.example"_s << int(K::Remove) << QString()
                                << QStringList{u"a.example"_s} << qint64(0);
        QTest::newRow("undo") << u"undo 12"_s << int(K::Undo) << QString() << QStringList() << qint64(12);
        // 5000000000 is above the 32-bit int range, so the version has to be parsed into a qint64
        // without overflow.
        QTest::newRow("restore, large")
            << u"restore 5000000000"_s << int(K::Restore) << QString() << QStringList() << qint64(5000000000);
        // A known verb with an unparsable argument falls back to Other with default fields, just
        // like an unknown verb.
        QTest::newRow("undo without a number")
            << u"undo x"_s << int(K::Other) << QString() << QStringList() << qint64(0);
        QTest::newRow("unknown") << u"rewrite"_s << int(K::Other) << QString() << QStringList() << qint64(0);
    }

    void changeDescriptions()
    {
        QFETCH(QString, change);
        const HostsChangeDescription d = describe_hosts_change(change);
        // QTEST compares each value with the named column of the current row; the kind is cast to
        // int to match the column type.
        QTEST(int(d.kind), "kind");
        QTEST(d.address, "address");
        QTEST(d.names, "names");
        QTEST(d.version, "version");
    }
};

QTEST_GUILESS_MAIN(TestLineDiff)
#include "tst_linediff.moc"
