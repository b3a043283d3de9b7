/*
 * Tests UserDataBase and its helpers against a real SQLite file in a temporary directory: password
 * hashing, default rows, add and delete rights by account class, the hourly service code,
 * upgrading plain-text rows, refusals while logged out, writes that change nothing, name limits,
 * recovery of damaged or incomplete files, permission flag parsing and checks, and the
 * accountforms field checks. sideExec and sideValue open a second connection to alter or read the
 * file behind the store's back. The fixture can rebuild the store on the same file through open()
 * to act as a restart, and gathers the store's record lines.
 */
#include "access.h"
#include "accountforms.h"
#include "globals.h"
#include "passwordhash.h"
#include "permissions.h"
#include "platform.h"
#include "userdatabase.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>
#include <vector>

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Runs statements on the store's file through a connection of its own.
bool sideExec(const QString& file, const QStringList& statements, const QVariantList& values = {}) {
    // Statements run in order; once one fails, the && skips the rest, and nothing runs if the file
    // does not open.
    bool ok = true;
    {
        // The database handle lives only in this block, so no copy of the connection is left when
        // removeDatabase drops the name for the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "side");
        db.setDatabaseName(file);
        ok = db.open();
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            q.prepare(sql);
            // Every value is bound, in order, into each statement that has a '?', and into none of
            // the others.
            for (const QVariant& v : values)
                if (sql.contains(u'?'))
                    q.addBindValue(v);
            ok = ok && q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("side");
    return ok;
}

// Gives an empty string when the query fails or returns no row; the open result is not checked, so
// a failed open also shows as empty.
QString sideValue(const QString& file, const QString& sql) {
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "side");
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            value = q.value(0).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase("side");
    return value;
}

class AccountStore : public ::testing::Test {
protected:
    void SetUp() override {
        language = 1;
        ASSERT_TRUE(dir.isValid());
        open();
    }
    // The old store, which uses the same connection name, is destroyed before the new one is built
    // on the same file.
    void open() {
        store.reset();
        UserDataBase::Settings s;
        s.dir = dir.path();
        s.connection = QStringLiteral("users_test");
        s.clock = &clock;
        s.serviceCode = serviceCode;
        // Each line the store records is kept so tests can check what was, and was not, reported.
        s.record = [this](const QString& line) { records.push_back(line); };
        store = std::make_unique<UserDataBase>(s);
    }
    QString file() const { return dir.filePath(QLatin1String(UserDataBase::kFileName)); }
    // Raw file bytes, used to prove no typed password appears anywhere in the file; empty when the
    // file cannot be read.
    QByteArray fileBytes() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool login(const QString& name, const QString& password) {
        QString message;
        return store->login(name, password, message);
    }
    bool add(int type, const QString& name, const QString& password) {
        QString message;
        return store->addUser(type, name, password, message);
    }
    // Counts rows through the side connection, so it reflects the file rather than the store's own
    // view.
    int rows() const { return sideValue(file(), "select count(*) from user_table").toInt(); }

    QTemporaryDir dir;
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 26))};
    std::vector<QString> records;
    std::unique_ptr<UserDataBase> store;
    QString message;
};

// Fixed expected outputs for one and two iterations; the first 32 bytes of a 40-byte output equal
// the 32-byte output because the first block does not depend on the requested length.
TEST(PasswordHash, Pbkdf2MatchesTheKnownVectors) {
    EXPECT_EQ(passwords::pbkdf2Sha256("password", "salt", 1, 32).toHex(),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(passwords::pbkdf2Sha256("password", "salt", 2, 32).toHex(),
              "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    // a second block continues the first
    EXPECT_EQ(passwords::pbkdf2Sha256("password", "salt", 2, 40).left(32),
              passwords::pbkdf2Sha256("password", "salt", 2, 32));
}

TEST(PasswordHash, StoredFormFitsTheColumnAndComparesLiterally) {
    const QString h = passwords::hash(QStringLiteral("0123"));
    EXPECT_EQ(h.size(), passwords::kColumnLength);
    EXPECT_TRUE(passwords::isHashed(h));
    // Two hashes of the same password differ because each is salted.
    EXPECT_NE(h, passwords::hash(QStringLiteral("0123")));  // salted
    EXPECT_TRUE(passwords::matches(h, QStringLiteral("0123")));
    EXPECT_FALSE(passwords::matches(h, QStringLiteral("123")));
    // A stored hash used as the typed password never matches, so a copied hash cannot log in.
    EXPECT_FALSE(passwords::matches(h, h));
    // plain values of older files
    EXPECT_TRUE(passwords::matches(QStringLiteral("0123"), QStringLiteral("0123")));
    EXPECT_FALSE(passwords::matches(QStringLiteral("0123"), QStringLiteral("123")));
}

TEST_F(AccountStore, FreshFileHoldsTheDefaultsWithoutAReadablePassword) {
    QStringList names;
    QList<int> types;
    store->listUsers(names, types);
    // A fresh file holds the administrator with type 1 and the LogOut pseudo-account with type 0,
    // plus one permission row each.
    EXPECT_EQ(names, (QStringList{"admin", "LogOut"}));
    EXPECT_EQ(types, (QList<int>{1, 0}));
    EXPECT_EQ(sideValue(file(), "select count(*) from permission_table"), "2");
    EXPECT_EQ(store->currentType(), kLoggedOut);
    EXPECT_EQ(store->currentName(), " ");
    // The default administrator password is not stored in readable form; the other password column
    // holds a 32-character value.
    EXPECT_FALSE(fileBytes().contains("5728"));
    EXPECT_EQ(sideValue(file(), "select length(psdforsuper) from user_table where name='admin'"),
              "32");

    EXPECT_TRUE(store->login("admin", "5728", message));
    EXPECT_EQ(message, "Account switchover succeeded!");
    EXPECT_TRUE(store->isAdmin());
    // the current account again: no password, no message
    EXPECT_TRUE(store->login("admin", "wrong", message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_TRUE(records.empty());
}

TEST_F(AccountStore, PseudoAccountAndUnknownNamesNeverLogIn) {
    EXPECT_FALSE(store->login("LogOut", "", message));
    EXPECT_FALSE(store->login("LogOut", "x", message));
    // Even this hour's service code does not open an unknown name.
    EXPECT_FALSE(store->login("nobody", serviceCode(clock.now()), message));
    EXPECT_EQ(message, "Password error!");
    EXPECT_EQ(store->currentType(), kLoggedOut);
}

// current type x target type -> may add, may delete; one row per pair.
struct MatrixCase {
    int current, target;
    bool allowed;
};

class PrivilegeMatrix : public AccountStore, public ::testing::WithParamInterface<MatrixCase> {
protected:
    void SetUp() override {
        AccountStore::SetUp();
        // A second administrator is inserted through the side connection, with its password
        // already hashed, because addUser may never add type 1; datetime() and '' fill the
        // remaining columns.
        const QString admin2 = passwords::hash("2");
        ASSERT_TRUE(sideExec(file(), {"insert into user_table values('admin2',?,1,datetime(),'')"},
                             {admin2}));
        ASSERT_TRUE(login("admin", "5728"));
        for (const char* name : {"tech", "tech2"})
            ASSERT_TRUE(add(kTechnician, name, "2"));
        for (const char* name : {"op", "op2"})
            ASSERT_TRUE(add(kOperator, name, "3"));
        // After the accounts are set up, the case's class logs in; type 0 stays logged out.
        store->logout();
        const char* as[] = {nullptr, "admin", "tech", "op"};
        const char* pw[] = {nullptr, "5728", "2", "3"};
        if (GetParam().current > 0) {
            ASSERT_TRUE(login(as[GetParam().current], pw[GetParam().current]));
        }
        ASSERT_EQ(store->currentType(), GetParam().current);
    }
};

TEST_P(PrivilegeMatrix, AddAndDelete) {
    const MatrixCase& c = GetParam();
    const int before = rows();
    EXPECT_EQ(add(c.target, "new", "9"), c.allowed);
    EXPECT_EQ(rows(), before + (c.allowed ? 1 : 0));
    // The second account of each class is deleted, so the logged-in account is never its own
    // victim.
    const char* victim[] = {nullptr, "admin2", "tech2", "op2"};
    EXPECT_EQ(store->deleteUser(victim[c.target], message), c.allowed);
    EXPECT_EQ(message, c.allowed ? QString("The account has been deleted!")
                       : c.current == 0
                           ? QString("Please log in first!")
                           : QString("You do not have permission to delete this account!"));
    // The pure rule functions must agree with what the store does.
    EXPECT_EQ(mayAddAccount(c.current, c.target), c.allowed);
    EXPECT_EQ(mayDeleteAccount(c.current, c.target), c.allowed);
}

// Only the administrator adds and deletes technicians and operators, a technician only operators,
// and no one adds or deletes an administrator.
INSTANTIATE_TEST_SUITE_P(Table, PrivilegeMatrix,
                         ::testing::Values(MatrixCase{0, 1, false}, MatrixCase{0, 2, false},
                                           MatrixCase{0, 3, false}, MatrixCase{1, 1, false},
                                           MatrixCase{1, 2, true}, MatrixCase{1, 3, true},
                                           MatrixCase{2, 1, false}, MatrixCase{2, 2, false},
                                           MatrixCase{2, 3, true}, MatrixCase{3, 1, false},
                                           MatrixCase{3, 2, false}, MatrixCase{3, 3, false}));

TEST_F(AccountStore, ServiceCodeOfThisHourOpensAdministratorsOnly) {
    const QString now = serviceCode(clock.now());
    const QString lastHour = serviceCode(clock.now().addSecs(-3600));
    // The code has ten characters and changes from hour to hour.
    ASSERT_EQ(now.size(), 10);
    ASSERT_NE(now, lastHour);
    ASSERT_TRUE(login("admin", "5728"));
    ASSERT_TRUE(add(kTechnician, "tech", "2"));
    store->logout();

    EXPECT_FALSE(store->login("admin", lastHour, message));
    EXPECT_EQ(message, "Password error!");
    // Only administrators accept the code; the technician's log-in with it fails.
    EXPECT_FALSE(store->login("tech", now, message));
    EXPECT_TRUE(store->login("admin", now, message));
    EXPECT_TRUE(store->isAdmin());
    // the code also stands for the administrator's old password, but only this hour
    EXPECT_FALSE(store->changePassword(lastHour, "77", message));
    EXPECT_TRUE(store->changePassword(now, "77", message));
    store->logout();
    clock.advanceMs(3600 * 1000);
    // An hour later the old code fails while the changed password works.
    EXPECT_FALSE(store->login("admin", now, message));
    EXPECT_TRUE(store->login("admin", "77", message));
}

TEST_F(AccountStore, PasswordsCompareLiterallyAndAreNeverStoredReadable) {
    // Quotes, a semicolon and a comment marker must be stored and compared as plain text.
    const QString quoted = QStringLiteral("0'1\"2;--");
    ASSERT_TRUE(login("admin", "5728"));
    ASSERT_TRUE(add(kTechnician, "t'ech", "0123"));
    ASSERT_TRUE(add(kOperator, "op", quoted));
    ASSERT_TRUE(store->changePassword("5728", "0042", message));
    EXPECT_EQ(message, "Password updated!");
    store->logout();

    EXPECT_FALSE(login("t'ech", "123"));
    // A trailing space makes the password differ; nothing is trimmed.
    EXPECT_FALSE(login("t'ech", "0123 "));
    EXPECT_TRUE(login("t'ech", "0123"));
    EXPECT_FALSE(login("op", "0'1\"2"));
    EXPECT_TRUE(login("op", quoted));
    EXPECT_FALSE(login("admin", "5728"));
    EXPECT_TRUE(login("admin", "0042"));

    const QByteArray bytes = fileBytes();
    for (const char* typed : {"0123", "0'1\"2;--", "0042", "5728"})
        EXPECT_FALSE(bytes.contains(typed)) << typed;
    // The administrator, LogOut, t'ech and op make four rows.
    EXPECT_EQ(rows(), 4);
}

TEST_F(AccountStore, PlainRowOfAnOlderFileLogsInOnceAndIsStoredHashed) {
    // Both password columns of this row hold the same plain text, as rows of older files do.
    ASSERT_TRUE(sideExec(file(), {"insert into user_table values('legacy','Old-0042',2,datetime(),"
                                  "'Old-0042')"}));
    ASSERT_TRUE(fileBytes().contains("Old-0042"));
    EXPECT_FALSE(login("legacy", "Old-004"));
    EXPECT_TRUE(login("legacy", "Old-0042"));
    EXPECT_EQ(store->currentType(), kTechnician);

    const QString stored = sideValue(file(), "select password from user_table where name='legacy'");
    EXPECT_TRUE(passwords::isHashed(stored));
    EXPECT_TRUE(passwords::isHashed(
        sideValue(file(), "select psdforsuper from user_table where name='legacy'")));
    EXPECT_FALSE(fileBytes().contains("Old-0042"));
    store->logout();
    // After the upgrade the stored hash itself is refused and only the typed password works.
    EXPECT_FALSE(login("legacy", stored));
    EXPECT_TRUE(login("legacy", "Old-0042"));
}

TEST_F(AccountStore, NothingChangesWhileLoggedOut) {
    ASSERT_TRUE(login("admin", "5728"));
    ASSERT_TRUE(add(kOperator, "op", "3"));
    store->logout();
    const QByteArray before = fileBytes();

    EXPECT_FALSE(store->addUser(kOperator, "new", "1", message));
    EXPECT_EQ(message, "Please log in first!");
    EXPECT_FALSE(store->deleteUser("op", message));
    EXPECT_EQ(message, "Please log in first!");
    EXPECT_FALSE(store->changePassword("5728", "1", message));
    EXPECT_EQ(message, "Please log in first!");
    PermissionFlags all;
    all.fill(1);
    EXPECT_FALSE(store->setPermissions(all, all, message));
    EXPECT_EQ(message, "Please log in first!");
    // Every refused change leaves the file byte for byte as it was.
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(AccountStore, FailuresAreReportedWhenTheFileDidNotChange) {
    ASSERT_TRUE(login("admin", "5728"));
    ASSERT_TRUE(add(kOperator, "op", "3"));
    // triggers that silently drop every change: the statements succeed but change nothing
    ASSERT_TRUE(sideExec(
        file(),
        {"create trigger no_insert before insert on user_table begin select raise(ignore); end",
         "create trigger no_update before update on user_table begin select raise(ignore); end",
         "create trigger no_delete before delete on user_table begin select raise(ignore); end"}));
    const QString failed = QStringLiteral("Failed: the account database did not change!");
    EXPECT_FALSE(store->addUser(kOperator, "new", "1", message));
    EXPECT_EQ(message, failed);
    EXPECT_FALSE(store->deleteUser("op", message));
    EXPECT_EQ(message, failed);
    EXPECT_FALSE(store->changePassword("5728", "1", message));
    EXPECT_EQ(message, failed);
    // The administrator, LogOut and op: the three rows from before the triggers.
    EXPECT_EQ(rows(), 3);
}

TEST_F(AccountStore, NamesMustNotBeBlankAndFitTheColumn) {
    ASSERT_TRUE(login("admin", "5728"));
    // A name of spaces only counts as empty.
    EXPECT_FALSE(store->addUser(kOperator, "   ", "1", message));
    EXPECT_EQ(message, "Please enter your account name!");
    EXPECT_FALSE(store->addUser(kOperator, QString(33, u'a'), "1", message));
    EXPECT_EQ(message, "At most 32 characters for names and passwords!");
    EXPECT_FALSE(store->addUser(kOperator, "op", QString(33, u'1'), message));
    // 32 characters is the limit for both the name and the password; 33 is refused.
    EXPECT_TRUE(store->addUser(kOperator, QString(32, u'a'), QString(32, u'1'), message));
    EXPECT_FALSE(store->addUser(kOperator, QString(32, u'a'), "1", message));
    EXPECT_EQ(message, "Account already exists!");
    // The LogOut pseudo-account name is reserved, and types 0 and 4 are outside what any account
    // may add.
    EXPECT_FALSE(store->addUser(kOperator, "LogOut", "1", message));
    EXPECT_FALSE(store->addUser(kLoggedOut, "zero", "1", message));
    EXPECT_FALSE(store->addUser(4, "four", "1", message));
    EXPECT_EQ(message, "You do not have permission to add this account!");
}

TEST_F(AccountStore, DamagedFileIsSetAsideAndRecreatedWithTheDefaults) {
    store.reset();
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 4096 bytes of text are not a database, so the next open must set the file aside.
    f.write(QByteArray(4096, 'x'));
    f.close();
    open();
    ASSERT_FALSE(store->setAside().isEmpty());
    QFile aside(store->setAside());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The set-aside file keeps the damaged bytes unchanged, and one record line names it.
    EXPECT_EQ(aside.readAll(), QByteArray(4096, 'x'));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].contains(store->setAside()));
    EXPECT_TRUE(login("admin", "5728"));
    // The new file holds only the two default rows.
    EXPECT_EQ(rows(), 2);

    // a healthy file opens as it is
    records.clear();
    open();
    EXPECT_TRUE(store->setAside().isEmpty());
    EXPECT_TRUE(records.empty());
}

TEST_F(AccountStore, MissingTableIsRecreatedAndTheOtherKept) {
    ASSERT_TRUE(login("admin", "5728"));
    ASSERT_TRUE(add(kOperator, "op", "3"));
    ASSERT_TRUE(sideExec(file(), {"drop table permission_table"}));
    open();
    // The user table survives, so op still logs in; the permission table is recreated with all
    // flags 0 for its LimitUser row.
    EXPECT_TRUE(login("op", "3"));
    EXPECT_EQ(sideValue(file(), "select optype from permission_table where name='LimitUser'"),
              "0 0 0 0 0 0 0");
}

// text is parsed into the flags; parsed is the expected return and expected the flags afterwards.
struct FlagsCase {
    const char* text;
    bool parsed;
    PermissionFlags expected;
};

class PermissionFlagParsing : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(PermissionFlagParsing, Text) {
    // The last flag starts at 1 so the table shows which positions the parser leaves untouched.
    PermissionFlags flags{0, 0, 0, 0, 0, 0, 1};  // what the caller put in
    EXPECT_EQ(parsePermissionFlags(QString::fromLatin1(GetParam().text), flags), GetParam().parsed);
    EXPECT_EQ(flags, GetParam().expected);
}

// Empty or blank text returns false and changes nothing; only given positions are written, so "1
// 1" keeps the last 1; any token other than "1" gives 0 and tokens past the seventh are ignored,
// so "1 x 2 -1 01 1 1 1" gives 1, five 0s... then 1 1 in the last two places.
INSTANTIATE_TEST_SUITE_P(
    Table, PermissionFlagParsing,
    ::testing::Values(FlagsCase{"1 0 0 1 0 0 0", true, {1, 0, 0, 1, 0, 0, 0}},
                      FlagsCase{"", false, {0, 0, 0, 0, 0, 0, 1}},
                      FlagsCase{"   ", false, {0, 0, 0, 0, 0, 0, 1}},
                      FlagsCase{"1 1", true, {1, 1, 0, 0, 0, 0, 1}},
                      FlagsCase{" 1  0\t1 1 1 1 0 ", true, {1, 0, 1, 1, 1, 1, 0}},
                      FlagsCase{"1 x 2 -1 01 1 1 1", true, {1, 0, 0, 0, 0, 1, 1}}));

// Counts how often the store asks for a log-in or refuses access.
class RecordingPrompt : public PermissionPrompt {
public:
    void askToLogIn() override { ++logIns; }
    void refuseAccess() override { ++refusals; }
    int logIns = 0, refusals = 0;
};

TEST_F(AccountStore, PermissionsAreStoredAndChecked) {
    RecordingPrompt prompt;
    store->setPrompt(&prompt);
    // Logged out, every check fails and asks for a log-in.
    EXPECT_FALSE(store->checkPermission(0));
    EXPECT_EQ(prompt.logIns, 1);

    ASSERT_TRUE(login("admin", "5728"));
    ASSERT_TRUE(add(kTechnician, "tech", "2"));
    ASSERT_TRUE(add(kOperator, "op", "3"));
    // The administrator passes check 6 but not check 7.
    EXPECT_TRUE(store->checkPermission(6));
    EXPECT_FALSE(store->checkPermission(7));
    PermissionFlags tech{1, 1, 1, 1, 1, 1, 1}, op{0, 1, 0, 0, 0, 0, 0};
    ASSERT_TRUE(store->setPermissions(tech, op, message));
    PermissionFlags read{};
    store->permissions(1, read);
    EXPECT_EQ(read, tech);
    store->permissions(2, read);
    EXPECT_EQ(read, op);
    // The row the file names 'operator' holds the flags given first, which permissions(1) reads
    // back as the technician's.
    EXPECT_EQ(sideValue(file(), "select optype from permission_table where name='operator'"),
              "1 1 1 1 1 1 1");

    ASSERT_TRUE(login("op", "3"));
    // The operator has only flag 1; a refused check calls refuseAccess once.
    EXPECT_TRUE(store->checkPermission(1));
    EXPECT_FALSE(store->checkPermission(0));
    EXPECT_EQ(prompt.refusals, 1);
    // Only the administrator may set permissions.
    EXPECT_FALSE(store->setPermissions(tech, tech, message));
    EXPECT_EQ(message, "No access!");
    ASSERT_TRUE(login("tech", "2"));
    EXPECT_TRUE(store->checkPermission(0));
    // an emptied row denies everything
    ASSERT_TRUE(sideExec(file(), {"update permission_table set optype='' where name='operator'"}));
    EXPECT_FALSE(store->checkPermission(0));
    // The prompt is detached before it goes out of scope.
    store->setPrompt(nullptr);
}

TEST_F(AccountStore, FieldChecksComeBeforeTheStore) {
    ASSERT_TRUE(login("admin", "5728"));
    using accountforms::addAccount;
    // Each empty or mismatched field is reported in this order before the store is asked.
    EXPECT_EQ(addAccount(*store, kOperator, "", "", "").message, "Please enter your account name!");
    EXPECT_EQ(addAccount(*store, kOperator, "a", "", "").message, "Please enter your password!");
    EXPECT_EQ(addAccount(*store, kOperator, "a", "1", "").message,
              "Please enter your password again!");
    EXPECT_EQ(addAccount(*store, kOperator, "a", "1", "01").message,
              "The two entered passwords did not match!");
    EXPECT_TRUE(addAccount(*store, kOperator, "a", "1", "1").ok);
    using accountforms::changePassword;
    EXPECT_EQ(changePassword(*store, "", "", "").message, "Please enter the old password!");
    EXPECT_EQ(changePassword(*store, "5728", "", "").message, "Please enter new password!");
    EXPECT_EQ(changePassword(*store, "5728", "1", "").message,
              "The two entered passwords did not match!");
    // The old password is checked against the stored one only after the new fields pass.
    EXPECT_EQ(changePassword(*store, "bad", "1", "1").message, "Old password is incorrect!");
    EXPECT_EQ(accountforms::logIn(*store, "a", "").message, "Please enter your password!");
    EXPECT_EQ(accountforms::deleteAccount(*store, "").message, "No account!");
}

}  // namespace
