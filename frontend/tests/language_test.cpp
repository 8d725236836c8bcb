// Choosing the language of the windows: from the locale names of the
// environment, from --lang, and the catalogues each language installs (Qt's
// own standard buttons follow the language).

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/language.h"

using tessaray::Language;

// Registering Language as a metatype lets QTest::addColumn<Language> and QFETCH carry it as a data
// column.
Q_DECLARE_METATYPE(tessaray::Language)

namespace {

// Converts each QString to a std::string, keeping the order. answerOnConsole and chosenLanguage
// take vectors of std::string, so each row's QStringList goes through here; an empty list gives an
// empty vector.
std::vector<std::string> words(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT

private slots:
    // Every name for the ja language, the C and POSIX locales with or without a codeset, and an
    // empty value all map to Japanese. Any other name maps to English, whatever its codeset or
    // @modifier.
    void localeNames_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<Language>("language");
        const Language ja = Language::Japanese;
        const Language en = Language::English;
        QTest::newRow("ja_JP.UTF-8") << "ja_JP.UTF-8" << ja;
        QTest::newRow("ja_JP.eucJP") << "ja_JP.eucJP" << ja;
        QTest::newRow("ja") << "ja" << ja;
        QTest::newRow("japanese") << "japanese" << ja;
        QTest::newRow("C") << "C" << ja;
        QTest::newRow("POSIX") << "POSIX" << ja;
        QTest::newRow("C.UTF-8") << "C.UTF-8" << ja;
        QTest::newRow("unset") << "" << ja;
        QTest::newRow("en_US.UTF-8") << "en_US.UTF-8" << en;
        QTest::newRow("en_GB") << "en_GB" << en;
        QTest::newRow("de_DE") << "de_DE" << en;
        QTest::newRow("de_DE@euro") << "de_DE@euro" << en;
        QTest::newRow("fr_FR.ISO-8859-1") << "fr_FR.ISO-8859-1" << en;
        QTest::newRow("zh_CN.UTF-8") << "zh_CN.UTF-8" << en;
        // Not a prefix match: "jv" (Javanese) is another language.
        QTest::newRow("jv_ID") << "jv_ID" << en;
    }
    // The row's locale goes straight to languageOfLocale; the environment is not touched.
    void localeNames() {
        QFETCH(QString, locale);
        QFETCH(Language, language);
        QCOMPARE(tessaray::languageOfLocale(locale.toStdString()), language);
    }

    // LC_ALL before LC_MESSAGES before LANG; an empty variable counts as unset.
    void environmentOrder_data() {
        QTest::addColumn<QStringList>("values");  // LC_ALL, LC_MESSAGES, LANG ("-": unset)
        QTest::addColumn<Language>("language");
        // With all three variables unset the answer is Japanese, as for the empty locale in
        // localeNames.
        QTest::newRow("nothing set") << QStringList{"-", "-", "-"} << Language::Japanese;
        QTest::newRow("LANG only") << QStringList{"-", "-", "en_US.UTF-8"} << Language::English;
        QTest::newRow("LC_MESSAGES over LANG") << QStringList{"-", "ja_JP.UTF-8", "en_US.UTF-8"} << Language::Japanese;
        // LC_ALL set to "C" wins even though both others name English, so C is a real choice and
        // not a missing one.
        QTest::newRow("LC_ALL over both") << QStringList{"C", "en_US.UTF-8", "en_US.UTF-8"} << Language::Japanese;
        // The empty LC_ALL is skipped, so LANG's de_DE decides and gives English.
        QTest::newRow("empty LC_ALL is unset") << QStringList{"", "-", "de_DE.UTF-8"} << Language::English;
    }
    void environmentOrder() {
        QFETCH(QStringList, values);
        QFETCH(Language, language);
        // The names are in the same order as the values column, so index i pairs each variable
        // with its value.
        const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        // qgetenv gives a null QByteArray for an unset variable, so the restore step can tell
        // unset apart from set but empty.
        std::vector<std::pair<const char*, QByteArray>> saved;
        for (int i = 0; i < 3; ++i) {
            saved.emplace_back(names[i], qgetenv(names[i]));
            if (values[i] == "-") qunsetenv(names[i]);
            else qputenv(names[i], values[i].toUtf8());
        }
        // The result is stored and the variables are restored before QCOMPARE. A failing QCOMPARE
        // returns at once and would otherwise leave this row's values for later tests.
        const Language found = tessaray::languageOfEnvironment();
        for (const auto& [name, value] : saved) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
        QCOMPARE(found, language);
    }

    void langOption_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");        // -1: the windows open
        QTest::addColumn<QString>("language");  // "ja", "en" or "" (none chosen)
        // With no arguments there is no console answer and no chosen language; the missing choice
        // is compared as an empty string.
        QTest::newRow("none") << QStringList{} << -1 << "";
        QTest::newRow("--lang en") << QStringList{"--lang", "en"} << -1 << "en";
        QTest::newRow("--lang=ja") << QStringList{"--lang=ja"} << -1 << "ja";
        QTest::newRow("last one wins") << QStringList{"--lang", "ja", "--lang=en"} << -1 << "en";
        // Qt's own options such as -style pass through without an answer, and --lang after them is
        // still read.
        QTest::newRow("with Qt options") << QStringList{"-style", "Fusion", "--lang", "en"} << -1 << "en";
        QTest::newRow("unknown language") << QStringList{"--lang", "de"} << 64 << "";
        QTest::newRow("upper case is not a code") << QStringList{"--lang=EN"} << 64 << "";
        QTest::newRow("value missing") << QStringList{"--lang"} << 64 << "";
        QTest::newRow("empty value") << QStringList{"--lang="} << 64 << "";
        // As getopt and every program of the system read it: the word after
        // --lang is its value, whatever it looks like.
        QTest::newRow("an option as its value") << QStringList{"--lang", "--version"} << 64 << "";
    }
    void langOption() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, language);
        // An empty answer means the windows open; it is mapped to -1 to compare with the status
        // column.
        const auto answer = tessaray::answerOnConsole(words(arguments), "1.0");
        QCOMPARE(answer ? answer->status : -1, status);
        if (status == 64) {
            // This is reached only for status 64 rows, where answer holds a value. The error text
            // also serves as the failure message.
            QVERIFY2(QString::fromStdString(answer->err).startsWith("Tessaray: --lang takes ja or en, not "),
                     answer->err.c_str());
            QVERIFY(answer->out.empty());
        }
        // Rows with a console answer stop here, so chosenLanguage is checked only for arguments
        // that open the windows.
        if (answer) return;
        const auto chosen = tessaray::chosenLanguage(words(arguments));
        // A missing choice becomes an empty QString, which matches the "" rows.
        QCOMPARE(chosen ? tessaray::languageCode(*chosen) : QString(), language);
    }

    void usageNamesTheOption() {
        const auto answer = tessaray::answerOnConsole({"--help"}, "1.0");
        QVERIFY(answer);
        // The help text must name the option together with both accepted codes.
        QVERIFY(QString::fromStdString(answer->out).contains("--lang ja|en"));
    }

    // Japanese: Qt's own buttons speak Japanese, the program's texts stay as
    // written. English: Qt's buttons in English, the program's texts translated.
    void catalogues() {
        // This baseline, taken before any installation, shows "Cancel", so the Japanese texts
        // below must come from the installation.
        QMessageBox plain(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(plain.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
        {
            // The installation is scoped to this block so that its destructor runs at the block's
            // end; the checks after both blocks depend on that removal.
            const tessaray::LanguageInstallation japanese(Language::Japanese);
            // If Qt's catalogue did not load, the path that was tried is printed.
            QVERIFY2(japanese.qtCatalogueLoaded(), qPrintable(japanese.qtCataloguePath()));
            // Japanese loads no program catalogue because the program's texts are already written
            // in Japanese.
            QVERIFY(!japanese.programTextsLoaded());
            QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // Qt's Japanese buttons carry their access key: "はい(&Y)".
            QVERIFY(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい")));
            QVERIFY(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")));
            QVERIFY(box.button(QMessageBox::Cancel)->text().startsWith(QStringLiteral("キャンセル")));
            // With no program catalogue, translate returns the source text unchanged.
            QCOMPARE(QCoreApplication::translate("tessaray::Form1", "計算結果を見る"), QStringLiteral("計算結果を見る"));
        }
        {
            const tessaray::LanguageInstallation english(Language::English);
            QVERIFY(english.programTextsLoaded());
            QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
            QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
            // The program catalogue translates the text under the context tessaray::Form1.
            QCOMPARE(QCoreApplication::translate("tessaray::Form1", "計算結果を見る"), QStringLiteral("View results"));
        }
        // Gone with the installation.
        QCOMPARE(QCoreApplication::translate("tessaray::Form1", "計算結果を見る"), QStringLiteral("計算結果を見る"));
        // A box made after both installations have ended shows Qt's untranslated Cancel again.
        QMessageBox after(QMessageBox::Question, "t", "q", QMessageBox::Cancel);
        QCOMPARE(after.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
    }
};

// QTEST_MAIN creates the application object that the message boxes and button boxes need before
// the tests run.
QTEST_MAIN(LanguageTest)
#include "language_test.moc"
