/*
 * Keeps named accounts and two permission rows in an SQLite file, and the one logged-in account in
 * m_type and m_name. The constructor picks a clock and then opens the file. Opening sets a damaged
 * file and its journal aside, creates any missing tables with a default administrator and
 * all-denied flags, and ends logged out. Account and password operations read m_type and m_name,
 * apply mayAddAccount or mayDeleteAccount, then run prepared statements and report through
 * message. Permission checks reread the flag row on every call, so a change by setPermissions
 * applies at once.
 */
#include "userdatabase.h"

#include "globals.h"
#include "passwordhash.h"
#include "platform.h"

#include <glog/logging.h>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
constexpr int kMsgSwitched = 1510, kMsgPasswordError = 1511, kMsgNoAddPermission = 1512;
constexpr int kMsgExists = 1513, kMsgAdded = 1514, kMsgCannotDeleteCurrent = 1515;
constexpr int kMsgNoAccount = 1516, kMsgNoDeletePermission = 1517, kMsgDeleted = 1518;
constexpr int kMsgPasswordUpdated = 1519, kMsgOldPasswordWrong = 1520, kMsgLogInFirst = 1522;
constexpr int kMsgNoAccess = 1523, kMsgEnterPassword = 1526, kMsgEnterName = 1528;
constexpr int kMsgEnterNewPassword = 1533;
constexpr int kMsgTooLong = 605, kMsgNotChanged = 606, kMsgLastAdministrator = 607;
constexpr int kMsgRecreated = 608;

// The connection's fixed credentials; SQLite ignores them.
const QString kDbUser = QStringLiteral("user");
const QString kDbPassword = QStringLiteral("QWE470215");
const QString kDefaultAdminPassword = QStringLiteral("5728");

// Column order matters because the inserts below are positional: name, password, usertype,
// createtime, psdforsuper.
const QString kCreateUsers = QStringLiteral(
    "create table user_table(name varchar(32) primary key,password varchar(32),usertype int,"
    "createtime datetime,psdforsuper varchar(32))");
const QString kCreatePermissions =
    QStringLiteral("create table permission_table(name varchar(32)primary key,optype char)");

// Ties the column length to the stored hash text: 4 characters plus the base64 text of the salt
// and of the digest. Base64 turns n bytes into ceil(n/3)*4 characters; for example, 16 bytes give
// 24.
static_assert(4 + (passwords::kSaltBytes + 2) / 3 * 4 + (passwords::kDigestBytes + 2) / 3 * 4 ==
              passwords::kColumnLength);

// Only selector 1 reads the technicians' row. Every other value, including 0 or 3, reads the
// operators' row.
QString permissionRow(int selector) {
    return selector == 1 ? QStringLiteral("operator") : QStringLiteral("LimitUser");
}

// Whitespace-only names count as blank. Passwords are tested with isEmpty instead, so a password
// of blanks passes.
bool blank(const QString& s) {
    return s.trimmed().isEmpty();
}

// Compares the length in UTF-16 code units. Names and plain passwords share the same limit.
bool tooLong(const QString& s) {
    return s.size() > passwords::kColumnLength;
}
}  // namespace

// A clock from the settings is not owned and must outlive the store; otherwise a SystemClock is
// owned here. The clock must be set before open(), which stamps a damaged file's new name with
// now().
UserDataBase::UserDataBase(Settings settings) : m_settings(std::move(settings)) {
    if (m_settings.clock) {
        m_clock = m_settings.clock;
    } else {
        m_ownClock = std::make_unique<SystemClock>();
        m_clock = m_ownClock.get();
    }
    open();
}

// The handle is emptied before removeDatabase because Qt keeps a connection and warns while a
// QSqlDatabase still refers to it.
UserDataBase::~UserDataBase() {
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_settings.connection);
}

QString UserDataBase::filePath() const {
    return m_settings.dir + u'/' + QLatin1String(kFileName);
}

// Opening a missing path creates an empty file, which passes. quick_check returns the single row
// "ok" when it finds nothing wrong. A failed open or query, as for a file that is not a database,
// yields false.
bool UserDataBase::healthy() {
    if (!m_db.open())
        return false;
    QSqlQuery q(m_db);
    return q.exec(QStringLiteral("PRAGMA quick_check")) && q.next() &&
           q.value(0).toString() == QLatin1String("ok");
}

// Reuses an existing connection of this name without opening it. It is closed before the name and
// credentials are set, because they take effect at the next open.
void UserDataBase::open() {
    m_db = QSqlDatabase::contains(m_settings.connection)
               ? QSqlDatabase::database(m_settings.connection, false)
               : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_settings.connection);
    m_db.close();
    m_db.setDatabaseName(filePath());
    m_db.setUserName(kDbUser);
    m_db.setPassword(kDbPassword);
    // Sampled before healthy(), because opening creates the file. A missing file that cannot be
    // opened is only logged, not set aside.
    const bool existed = QFile::exists(filePath());
    if (!healthy() && existed) {
        // keep the damaged file for inspection and start again from the defaults
        m_db.close();
        const QString stamp = m_clock->now().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        QString aside = filePath() + QStringLiteral(".damaged-") + stamp;
        // When the stamped name is taken, tries "-2", "-3" and so on after the stamp until a free
        // name is found.
        for (int n = 2; QFile::exists(aside); ++n)
            aside = filePath() + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
        // If the move fails, the file is deleted so that a new one can be created, and the record
        // shows "-" in place of a path.
        if (!QFile::rename(filePath(), aside)) {
            aside.clear();
            QFile::remove(filePath());
        }
        // The rollback journal follows the file to its new name, or is deleted, so that it is not
        // left beside the fresh database.
        const QString journal = filePath() + QStringLiteral("-journal");
        if (QFile::exists(journal) &&
            (aside.isEmpty() || !QFile::rename(journal, aside + QStringLiteral("-journal"))))
            QFile::remove(journal);
        m_setAside = aside;
        LOG(WARNING) << "damaged " << kFileName << " set aside as "
                     << (aside.isEmpty() ? std::string("(removed)") : aside.toStdString());
        // Creates a new empty file, which createMissingTables fills.
        m_db.open();
        if (m_settings.record)
            m_settings.record(tx(kMsgRecreated).arg(aside.isEmpty() ? QStringLiteral("-") : aside));
    }
    // If the file still will not open, this is only logged. Later queries fail, and operations
    // report their refusal messages.
    if (!m_db.isOpen())
        LOG(WARNING) << "cannot open " << kFileName << ": "
                     << m_db.lastError().text().toStdString();
    // what is deleted or overwritten (a password) is zeroed in the file, not left behind
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA secure_delete=ON"));
    createMissingTables();
    // Every open ends logged out, whatever state the connection had before.
    logout();
}

// If only one table is missing, every statement still runs: those for the existing table fail, and
// the missing one is built. If user_table exists without 'admin', the insert adds that row back
// with the default password.
void UserDataBase::createMissingTables() {
    const QStringList tables = m_db.tables();
    if (tables.contains(QStringLiteral("user_table")) &&
        tables.contains(QStringLiteral("permission_table")))
        return;
    // each statement may fail (a table or row that is already there); the next one still runs
    QSqlQuery q(m_db);
    q.exec(kCreateUsers);
    const QString admin = passwords::hash(kDefaultAdminPassword);
    // The default administrator gets the same hash in both columns, which makes its psdforsuper
    // non-empty so that storePassword keeps it in step.
    q.prepare(QStringLiteral("insert into user_table values('admin',?,1,datetime(),?)"));
    q.addBindValue(admin);
    q.addBindValue(admin);
    q.exec();
    // The pseudo-row of type 0 with an empty password, which login always refuses.
    q.exec(QStringLiteral("insert into user_table values('LogOut','',0,datetime(),'')"));
    q.exec(kCreatePermissions);
    q.exec(QStringLiteral("insert into permission_table values('operator','0 0 0 0 0 0 0')"));
    q.exec(QStringLiteral("insert into permission_table values('LimitUser','0 0 0 0 0 0 0')"));
}

// A single blank, not an empty string, so login's same-name shortcut never matches while logged
// out, since blank names are rejected.
void UserDataBase::logout() {
    m_type = kLoggedOut;
    m_name = QStringLiteral(" ");
}

// Compares with the code for the current time. An empty password never matches, even when the
// function returns an empty code.
bool UserDataBase::isServiceCode(const QString& password) const {
    return m_settings.serviceCode && !password.isEmpty() &&
           password == m_settings.serviceCode(m_clock->now());
}

// The CASE keeps a null or empty psdforsuper as it is, and overwrites it only where it already
// holds a value. Success requires exactly one changed row, so an unknown name returns false.
bool UserDataBase::storePassword(const QString& name, const QString& plain) {
    const QString stored = passwords::hash(plain);
    QSqlQuery q(m_db);
    // psdforsuper holds the default administrator's password too; it gets the same hash
    q.prepare(QStringLiteral(
        "update user_table set password=:password,"
        "psdforsuper=case when psdforsuper is null or psdforsuper='' then psdforsuper "
        "else :super end where name=:name"));
    q.bindValue(QStringLiteral(":password"), stored);
    q.bindValue(QStringLiteral(":super"), stored);
    q.bindValue(QStringLiteral(":name"), name);
    if (!q.exec()) {
        LOG(WARNING) << "password not stored: " << q.lastError().text().toStdString();
        return false;
    }
    return q.numRowsAffected() == 1;
}

bool UserDataBase::login(const QString& name, const QString& password, QString& message) {
    message.clear();
    // Logging in again as the current account succeeds without checking the password, and leaves
    // message empty.
    if (!blank(name) && name == m_name)
        return true;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("select usertype,password from user_table where name=:name"));
    q.bindValue(QStringLiteral(":name"), name);
    // Blank name, empty password, unknown name and query failure all give the same message.
    if (blank(name) || password.isEmpty() || !q.exec() || !q.next()) {
        message = tx(kMsgPasswordError);
        return false;
    }
    const int type = q.value(0).toInt();
    const QString stored = q.value(1).toString();
    // Releases the read before storePassword writes to the same table.
    q.finish();
    // the pseudo-account 'LogOut' and unknown classes never log in
    if (type < kAdministrator || type > kOperator) {
        message = tx(kMsgPasswordError);
        return false;
    }
    // The service code is accepted only for administrator-type accounts and replaces the
    // stored-password check. In that case a plain-text row is not rehashed.
    const bool service = type == kAdministrator && isServiceCode(password);
    if (!service && !passwords::matches(stored, password)) {
        message = tx(kMsgPasswordError);
        return false;
    }
    // A failed rehash is only logged; the log-in still succeeds.
    if (!service && !passwords::isHashed(stored) && !storePassword(name, password))
        LOG(WARNING) << "plain-text password of an account left as it was";
    m_name = name;
    m_type = type;
    message = tx(kMsgSwitched);
    return true;
}

bool UserDataBase::addUser(int type, const QString& name, const QString& password,
                           QString& message) {
    // Checks run in this order: logged in, permission for the target class, name, password,
    // length, duplicate. Only the first failure is reported.
    if (m_type == kLoggedOut) {
        message = tx(kMsgLogInFirst);
        return false;
    }
    if (!mayAddAccount(m_type, type)) {
        message = tx(kMsgNoAddPermission);
        return false;
    }
    if (blank(name)) {
        message = tx(kMsgEnterName);
        return false;
    }
    if (password.isEmpty()) {
        message = tx(kMsgEnterPassword);
        return false;
    }
    if (tooLong(name) || tooLong(password)) {
        message = tx(kMsgTooLong);
        return false;
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("select * from user_table where name=:name"));
    q.bindValue(QStringLiteral(":name"), name);
    // If the lookup itself fails, the insert still runs, and the primary key then rejects a
    // duplicate, reported as not changed.
    if (q.exec() && q.next()) {
        message = tx(kMsgExists);
        return false;
    }
    q.finish();
    // psdforsuper starts empty, so storePassword never fills it for these accounts.
    q.prepare(QStringLiteral("insert into user_table values(:name,:password,:type,datetime(),'')"));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":password"), passwords::hash(password));
    q.bindValue(QStringLiteral(":type"), type);
    if (!q.exec() || q.numRowsAffected() != 1) {
        LOG(WARNING) << "account not added: " << q.lastError().text().toStdString();
        message = tx(kMsgNotChanged);
        return false;
    }
    message = tx(kMsgAdded);
    return true;
}

int UserDataBase::adminCount() const {
    QSqlQuery q(m_db);
    // A failed count reads as 0, which deleteUser treats like a last administrator.
    if (!q.exec(QStringLiteral("select count(*) from user_table where usertype=1")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool UserDataBase::deleteUser(const QString& name, QString& message) {
    if (m_type == kLoggedOut) {
        message = tx(kMsgLogInFirst);
        return false;
    }
    // Exact comparison with the logged-in name, so the current account can never be removed.
    if (name == m_name) {
        message = tx(kMsgCannotDeleteCurrent);
        return false;
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("select usertype from user_table where name=:name"));
    q.bindValue(QStringLiteral(":name"), name);
    if (!q.exec() || !q.next()) {
        message = tx(kMsgNoAccount);
        return false;
    }
    const int type = q.value(0).toInt();
    q.finish();
    if (!mayDeleteAccount(m_type, type)) {
        message = tx(kMsgNoDeletePermission);
        return false;
    }
    if (type == kAdministrator && adminCount() <= 1) {
        message = tx(kMsgLastAdministrator);
        return false;
    }
    // The same name is looked up and deleted in separate statements. A row removed in between
    // gives zero affected rows and the not-changed message.
    q.prepare(QStringLiteral("delete from user_table where name = :name"));
    q.bindValue(QStringLiteral(":name"), name);
    if (!q.exec() || q.numRowsAffected() != 1) {
        LOG(WARNING) << "account not deleted: " << q.lastError().text().toStdString();
        message = tx(kMsgNotChanged);
        return false;
    }
    message = tx(kMsgDeleted);
    return true;
}

bool UserDataBase::changePassword(const QString& oldPassword, const QString& newPassword,
                                  QString& message) {
    if (m_type == kLoggedOut) {
        message = tx(kMsgLogInFirst);
        return false;
    }
    QSqlQuery q(m_db);
    // Reads the row of the logged-in name. If that row is gone, the caller gets the no-account
    // message.
    q.prepare(QStringLiteral("select password from user_table where name=:name"));
    q.bindValue(QStringLiteral(":name"), m_name);
    if (!q.exec() || !q.next()) {
        message = tx(kMsgNoAccount);
        return false;
    }
    const QString stored = q.value(0).toString();
    q.finish();
    // An empty old password never matches a stored one. An administrator may give the current
    // service code in its place.
    const bool accepted = (!oldPassword.isEmpty() && passwords::matches(stored, oldPassword)) ||
                          (m_type == kAdministrator && isServiceCode(oldPassword));
    if (!accepted) {
        message = tx(kMsgOldPasswordWrong);
        return false;
    }
    // The old password is checked before the new one, so a wrong old password is reported even
    // when the new one is also unusable.
    if (newPassword.isEmpty()) {
        message = tx(kMsgEnterNewPassword);
        return false;
    }
    if (tooLong(newPassword)) {
        message = tx(kMsgTooLong);
        return false;
    }
    if (!storePassword(m_name, newPassword)) {
        message = tx(kMsgNotChanged);
        return false;
    }
    message = tx(kMsgPasswordUpdated);
    return true;
}

// Appends without clearing either list. A failed query leaves both unchanged.
void UserDataBase::listUsers(QStringList& names, QList<int>& types) const {
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("select name,usertype from user_table")))
        return;
    while (q.next()) {
        names << q.value(0).toString();
        types << q.value(1).toInt();
    }
}

void UserDataBase::permissions(int selector, PermissionFlags& flags) const {
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("select optype from permission_table where name=:name"));
    q.bindValue(QStringLiteral(":name"), permissionRow(selector));
    // A failed query or missing row leaves flags untouched; parsePermissionFlags also leaves them
    // for empty text.
    if (q.exec() && q.next())
        parsePermissionFlags(q.value(0).toString(), flags);
}

bool UserDataBase::setPermissions(const PermissionFlags& technician,
                                  const PermissionFlags& operatorFlags, QString& message) {
    // Technicians are refused here even though they may manage accounts.
    if (m_type != kAdministrator) {
        message = tx(m_type == kLoggedOut ? kMsgLogInFirst : kMsgNoAccess);
        return false;
    }
    // If the transaction cannot start, ok is false, no statement runs, and the rollback and
    // not-changed path is taken.
    bool ok = m_db.transaction();
    for (int selector : {1, 2}) {
        const QString text = formatPermissionFlags(selector == 1 ? technician : operatorFlags);
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("update permission_table set optype=:optype where name=:name"));
        q.bindValue(QStringLiteral(":optype"), text);
        q.bindValue(QStringLiteral(":name"), permissionRow(selector));
        // Once ok is false, the short-circuit skips every later statement.
        ok = ok && q.exec();
        // An update that matched no row means the row is missing, so it is inserted instead.
        if (ok && q.numRowsAffected() == 0) {
            // a row lost from an older file comes back
            q.prepare(QStringLiteral("insert into permission_table values(:name,:optype)"));
            q.bindValue(QStringLiteral(":name"), permissionRow(selector));
            q.bindValue(QStringLiteral(":optype"), text);
            ok = q.exec() && q.numRowsAffected() == 1;
        }
    }
    // Commits only when both rows were written; otherwise everything is rolled back.
    ok = ok && m_db.commit();
    if (!ok) {
        LOG(WARNING) << "permissions not stored: " << m_db.lastError().text().toStdString();
        m_db.rollback();
        message = tx(kMsgNotChanged);
        return false;
    }
    message.clear();
    return true;
}

PermissionAnswer UserDataBase::permissionFor(int flag) const {
    switch (m_type) {
        case kLoggedOut:
            return PermissionAnswer::LogInFirst;
        case kAdministrator:
            // Administrators are allowed any valid flag without reading the table. Flag 7 or -1 is
            // refused even for them.
            return flag >= 0 && flag < kPermissionCount ? PermissionAnswer::Allowed
                                                        : PermissionAnswer::Refused;
        case kTechnician:
        case kOperator: {
            if (flag < 0 || flag >= kPermissionCount)
                return PermissionAnswer::Refused;
            // Zero-initialised, so a missing or empty row leaves every flag denied.
            PermissionFlags flags{};
            permissions(m_type == kTechnician ? 1 : 2, flags);
            return flags[std::size_t(flag)] == 1 ? PermissionAnswer::Allowed
                                                 : PermissionAnswer::NoAccess;
        }
        default:
            return PermissionAnswer::Refused;
    }
}

bool UserDataBase::checkPermission(int flag) {
    switch (permissionFor(flag)) {
        case PermissionAnswer::Allowed:
            return true;
        case PermissionAnswer::LogInFirst:
            if (m_prompt)
                m_prompt->askToLogIn();
            return false;
        case PermissionAnswer::NoAccess:
            if (m_prompt)
                m_prompt->refuseAccess();
            return false;
        // Invalid flags and unknown types fail silently, without a prompt.
        case PermissionAnswer::Refused:
            return false;
    }
    // Reached only for a value outside the four enumerators.
    return false;
}
