// Tessaray's answers on the console: the built program, started with no
// display at all, answers --help and --version and refuses an unknown
// option, without opening a window.

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

// Starts the built program once per data row and checks its exit code and both output streams;
// each row gives the arguments, the expected status, and a piece of text that standard output and
// standard error must each contain.
class ConsoleAnswerTest : public QObject {
    Q_OBJECT

private slots:
    // Rows with status 0 expect the answer on standard output and nothing on standard error; rows
    // with status 64 expect the reverse.
    void answersWithoutADisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                              << QStringLiteral("Usage: Tessaray [--help | --version]") << QString();
        QTest::newRow("short help") << QStringList{QStringLiteral("-h")} << 0
                                    << QStringLiteral("  --version     Print the version and exit.\n") << QString();
        // Qt's own options are taken together with their values, so "Fusion" and "offscreen" are
        // not read as unknown arguments and --version still answers with status 0.
        QTest::newRow("Qt's options with their values go to Qt")
            << QStringList{QStringLiteral("--style"), QStringLiteral("Fusion"), QStringLiteral("-platform"),
                           QStringLiteral("offscreen"), QStringLiteral("--lang=ja"), QStringLiteral("--version")}
            << 0 << QStringLiteral("Tessaray " CORVANE_PROJECT_VERSION "\n") << QString();
        // "--lang" is the last argument here, so it has no value, and the complaint says "not
        // nothing".
        QTest::newRow("language missing") << QStringList{QStringLiteral("--lang")} << 64 << QString()
                                          << QStringLiteral("Tessaray: --lang takes ja or en, not nothing\nUsage:");
        QTest::newRow("a switch given a value") << QStringList{QStringLiteral("--version=2")} << 64 << QString()
                                                << QStringLiteral("Tessaray: --version takes no value\n");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QStringLiteral("Tessaray " CORVANE_PROJECT_VERSION "\n") << QString();
        // A single-dash Qt option with its value comes before --help, and the usage text is still
        // printed.
        QTest::newRow("help wins over a Qt option") << QStringList{QStringLiteral("-style"), QStringLiteral("Fusion"),
                                                                   QStringLiteral("--help")}
                                                    << 0 << QStringLiteral("Usage: Tessaray") << QString();
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--lang-of-mars")} << 64 << QString()
                                        << QStringLiteral("Tessaray: unknown option \"--lang-of-mars\"\nUsage:");
        QTest::newRow("language not known") << QStringList{QStringLiteral("--lang"), QStringLiteral("de")} << 64
                                            << QString() << QStringLiteral("Tessaray: --lang takes ja or en, not \"de\"\nUsage:");
        QTest::newRow("language and version") << QStringList{QStringLiteral("--lang=en"), QStringLiteral("--version")} << 0
                                              << QStringLiteral("Tessaray " CORVANE_PROJECT_VERSION "\n") << QString();
        // The argument carries an ESC control byte; the expected complaint writes it out as the
        // text \x1B instead of the raw byte.
        QTest::newRow("unknown option, control bytes shown safely")
            << QStringList{QStringLiteral("--x\x1b[2J")} << 64 << QString()
            << QStringLiteral("unknown option \"--x\\x1B[2J\"");
    }

    void answersWithoutADisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess tessaray;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without these three variables the child has no display and no platform chosen for it, so
        // the answers are checked as they come from a start with no display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
        tessaray.setProcessEnvironment(environment);
        tessaray.start(QStringLiteral(TESSARAY_EXE), arguments);
        // Waits up to 20 seconds; a child that never finishes fails here.
        QVERIFY(tessaray.waitForFinished(20000));
        const QString printed = QString::fromUtf8(tessaray.readAllStandardOutput());
        const QString complained = QString::fromUtf8(tessaray.readAllStandardError());
        // A normal exit is required first, so that a crash is not compared as if it were a status.
        QCOMPARE(tessaray.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tessaray.exitCode(), status);
        // An empty expectation means the stream must be empty; otherwise only a substring is
        // needed, so a row can give just a telling fragment such as "Usage:".
        if (out.isEmpty()) QVERIFY2(printed.isEmpty(), qPrintable(printed));
        else QVERIFY2(printed.contains(out), qPrintable(printed));
        if (err.isEmpty()) QVERIFY2(complained.isEmpty(), qPrintable(complained));
        else QVERIFY2(complained.contains(err), qPrintable(complained));
    }
};

// Builds a main on QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(ConsoleAnswerTest)
#include "console_answer_test.moc"
