// The Sync window with a host that records what it is given: the controls people and screen
// readers find it by, what "Sync Now" saves and when it asks or refuses, the status line and the
// note shown while no password store answers.
#include "scripted_prompts.h"
#include "sync_dialog.h"
#include "sync_window_host.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using Account = SyncWindowHost::Account;

class RecordingHost : public SyncWindowHost
{
public:
    Account syncAccount() const override { return account; }
    void setSyncAccount(const Account& a) override
    {
        account = a;
        ++accountsSaved;
    }
    void setSyncPassword(const QString& password) override { passwords.append(password); }
    bool hasSyncPassword() const override { return !passwords.isEmpty(); }
    bool passwordStoreAnswers() const override { return storeAnswers; }
    void syncNow() override { ++syncs; }
    QString syncStatus() const override { return status; }

    Account account;
    int accountsSaved = 0;
    QStringList passwords;
    bool storeAnswers = true;
    int syncs = 0;
    QString status;
};

template <class Widget> Widget* named(QWidget& window, const QString& accessibleName)
{
    for (Widget* w : window.findChildren<Widget*>())
        if (w->accessibleName() == accessibleName)
            return w;
    return nullptr;
}

void fill(SyncDialog& d, const QString& address, const QString& user, const QString& password)
{
    d.addressEdit->setText(address);
    d.userEdit->setText(user);
    d.passwordEdit->setText(password);
}

const QString kNextcloud = QStringLiteral("https://cloud.example/remote.php/dav");
const QString kPlain = QStringLiteral("http://nas.example:5232/anna/");

} // namespace

Q_DECLARE_METATYPE(SyncWindowHost::Account)

class TestSyncDialog : public QObject
{
    Q_OBJECT

    RecordingHost host;
    ScriptedPrompts prompts;

private slots:
    void init()
    {
        host = RecordingHost();
        prompts.clear();
        prompts.yesNoAnswers.clear();
    }

    void controls_foundByTheirNames()
    {
        host.account = {kNextcloud, QStringLiteral("anna"), false};
        SyncDialog d(host);
        QCOMPARE(d.windowTitle(), QStringLiteral("Sync"));
        auto* address = named<QLineEdit>(d, QStringLiteral("Server address"));
        auto* user = named<QLineEdit>(d, QStringLiteral("User name"));
        auto* password = named<QLineEdit>(d, QStringLiteral("Password"));
        QVERIFY(address && user && password);
        QCOMPARE(address->text(), kNextcloud);
        QCOMPARE(user->text(), QStringLiteral("anna"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(password->text().isEmpty());
        for (const QString& text : {QStringLiteral("Sync Now"), QStringLiteral("Close")}) {
            auto* b = named<QPushButton>(d, text);
            QVERIFY2(b && b->text() == text, qPrintable(text));
        }
        auto* status = named<QLabel>(d, QStringLiteral("Sync status"));
        QVERIFY(status);
        QCOMPARE(status->text(), QStringLiteral("Not synced yet."));
    }

    void syncNow_savesWhatChanged_data()
    {
        QTest::addColumn<Account>("stored");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<Account>("saved"); // empty address: nothing saved
        QTest::addColumn<int>("questions");

        const QString anna = QStringLiteral("anna");
        const Account none;
        QTest::newRow("new https account, blanks around")
            << none << QStringLiteral("  ") + kNextcloud + u' ' << "pw-1" << QList<bool>{}
            << Account{kNextcloud, anna, false} << 0;
        QTest::newRow("nothing changed")
            << Account{kNextcloud, anna, false} << kNextcloud << "" << QList<bool>{} << none << 0;
        QTest::newRow("only the password") << Account{kNextcloud, anna, false} << kNextcloud
                                           << "pw-2" << QList<bool>{} << none << 0;
        for (const char* loopback :
             {"http://127.0.0.1:5232/", "http://localhost:5232/", "http://[::1]:5232/"})
            QTest::newRow(loopback)
                << none << QString::fromLatin1(loopback) << "pw-1" << QList<bool>{}
                << Account{QString::fromLatin1(loopback), anna, false} << 0;
        QTest::newRow("plain http, agreed")
            << none << kPlain << "pw-1" << QList<bool>{true} << Account{kPlain, anna, true} << 1;
        QTest::newRow("plain http, agreed before for this server")
            << Account{QStringLiteral("http://nas.example:5232/"), anna, true} << kPlain << ""
            << QList<bool>{} << Account{kPlain, anna, true} << 0;
        QTest::newRow("plain http, agreed before for another port")
            << Account{QStringLiteral("http://nas.example:8080/"), anna, true} << kPlain << ""
            << QList<bool>{true} << Account{kPlain, anna, true} << 1;
        QTest::newRow("back to https drops the agreement")
            << Account{kPlain, anna, true} << QStringLiteral("https://nas.example/anna/") << ""
            << QList<bool>{} << Account{QStringLiteral("https://nas.example/anna/"), anna, false}
            << 0;
    }

    void syncNow_savesWhatChanged()
    {
        QFETCH(Account, stored);
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QList<bool>, answers);
        QFETCH(Account, saved);
        QFETCH(int, questions);
        host.account = stored;
        prompts.yesNoAnswers.assign(answers.begin(), answers.end());
        SyncDialog d(host);
        fill(d, address, QStringLiteral("anna"), password);
        QTest::mouseClick(d.syncButton, Qt::LeftButton);

        QCOMPARE(prompts.shown.size(), questions);
        QCOMPARE(host.accountsSaved, saved.address.isEmpty() ? 0 : 1);
        if (!saved.address.isEmpty())
            QCOMPARE(host.account, saved);
        QCOMPARE(host.passwords, password.isEmpty() ? QStringList() : QStringList{password});
        QCOMPARE(host.syncs, 1);
        // The password is not kept in the window; an empty field leaves it as it is.
        QVERIFY(d.passwordEdit->text().isEmpty());
        QCOMPARE(d.addressEdit->text(), address.trimmed());
    }

    void plainHttpRefused_nothingSaved()
    {
        SyncDialog d(host);
        fill(d, kPlain, QStringLiteral("anna"), QStringLiteral("pw-1"));
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::keyClick(d.passwordEdit, Qt::Key_F5);
        QCOMPARE(prompts.shown.size(), 1);
        QVERIFY(prompts.shown.first().text.contains(QStringLiteral("nas.example")));
        QCOMPARE(host.accountsSaved, 0);
        QVERIFY(host.passwords.isEmpty());
        QCOMPARE(host.syncs, 0);
    }

    void badInput_saysWhatIsWrong_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "  "
                               << "anna"
                               << "Enter the address of your CalDAV server";
        QTest::newRow("no scheme") << "cloud.example/remote.php/dav"
                                   << "anna"
                                   << "is not a server address";
        QTest::newRow("ftp") << "ftp://cloud.example/"
                             << "anna"
                             << "is not a server address";
        QTest::newRow("no host") << "https://"
                                 << "anna"
                                 << "is not a server address";
        QTest::newRow("words") << "my nextcloud"
                               << "anna"
                               << "is not a server address";
        QTest::newRow("password inside") << "https://anna:pw-9@cloud.example/"
                                         << "anna"
                                         << "in their own fields";
        QTest::newRow("no user") << kNextcloud << " "
                                 << "Enter the user name";
    }

    void badInput_saysWhatIsWrong()
    {
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, message);
        host.account = {QStringLiteral("https://old.example/"), QStringLiteral("old"), false};
        const Account before = host.account;
        SyncDialog d(host);
        fill(d, address, user, QStringLiteral("pw-1"));
        QTest::mouseClick(d.syncButton, Qt::LeftButton);
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages().first().contains(message),
                 qPrintable(prompts.messages().first()));
        QVERIFY(!prompts.messages().first().contains(QStringLiteral("pw-")));
        QCOMPARE(host.account, before);
        QCOMPARE(host.accountsSaved, 0);
        QVERIFY(host.passwords.isEmpty());
        QCOMPARE(host.syncs, 0);
        // What was typed stays, to be put right.
        QCOMPARE(d.passwordEdit->text(), QStringLiteral("pw-1"));
    }

    void statusLine_followsTheHost()
    {
        host.status = QStringLiteral("Last synced today at 09:12.");
        SyncDialog d(host);
        auto* status = named<QLabel>(d, QStringLiteral("Sync status"));
        QCOMPARE(status->text(), host.status);
        const QString next = QStringLiteral("The server refused the user name or password.");
        d.showStatus(next);
        QCOMPARE(status->text(), next);
    }

    void passwordNote_whileNoStoreAnswers_isWhole_data()
    {
        QTest::addColumn<bool>("answersAtOpen");
        QTest::newRow("no store at open") << false;
        QTest::newRow("the store stops answering once open") << true;
    }
    void passwordNote_whileNoStoreAnswers_isWhole()
    {
        QFETCH(bool, answersAtOpen);
        host.storeAnswers = answersAtOpen;
        SyncDialog d(host);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Shown, and not cut: as tall as its lines need, inside the window.
        const auto noteShown = [&] {
            for (QLabel* l : d.findChildren<QLabel*>())
                if (l->isVisible() && l->text() == QStringLiteral("No password store answered: "
                                                                  "the password is kept until "
                                                                  "Kestrune ends."))
                    return l->height() >= l->heightForWidth(l->width()) &&
                           d.rect().contains(QRect(l->mapTo(&d, QPoint()), l->size()));
            return false;
        };
        bool first = true;
        for (const bool answers : {false, true, false}) {
            if (!std::exchange(first, false) || answersAtOpen)
                d.showPasswordStore(answers);
            QTRY_COMPARE(noteShown(), !answers);
        }
    }
};

KESTRUNE_TEST_MAIN(TestSyncDialog)
#include "test_sync_dialog.moc"
