#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The operator's names of the 16 cavities of each camera slot, kept in
// "CavityDatabase.db": table CavityName_table holds the committed names the
// views show, TempSave_table the working copy the editor changes. A row is
// keyed "Camera<slot>" (slots 0..7) and holds the 16 names joined by blanks.
// Every statement binds its values; the copy to the committed table runs in one
// transaction. A name never holds white space and is never empty, so reading a
// row back cannot shift the names of the following cavities.
class CavityNameStore {
public:
    static constexpr int kSlots = 8;
    static constexpr int kCavities = 16;
    static constexpr const char* kConnection = "sql_CavityDatabase_connection";

    explicit CavityNameStore(QString connection = QLatin1String(kConnection));
    ~CavityNameStore();
    CavityNameStore(const CavityNameStore&) = delete;
    CavityNameStore& operator=(const CavityNameStore&) = delete;

    // Opens the file, creating missing tables and rows with the default names.
    // A file SQLite cannot read or that fails its integrity check is renamed
    // aside (movedAside() names where) and made anew. False when even a new
    // file cannot be made.
    bool open(const QString& file, QString* why = nullptr);
    bool isOpen() const;
    QString movedAside() const { return m_movedAside; }

    // The default names "模腔1".."模腔16" as stored (Simplified Chinese whatever
    // the language).
    static QStringList defaultNames();
    // 16 words of a stored row (missing ones empty).
    static QStringList split(const QString& joined);
    // A name fit to store: white space inside becomes '_', an empty name is
    // the cavity's default (cavity 0..15).
    static QString normalized(const QString& name, int cavity);
    static QString join(const QStringList& names);

    std::optional<QStringList> committed(int slot) const;
    std::optional<QStringList> working(int slot) const;
    // Stores one slot's names into the working copy.
    bool setWorking(int slot, const QStringList& names);
    // The working copy becomes the committed names.
    bool resetWorking();
    // Stores the slot's names into the working copy and copies the working
    // copy to the committed names, all or nothing.
    bool commit(int slot, const QStringList& names);

private:
    std::optional<QStringList> row(const QString& table, int slot) const;
    bool createMissing();
    bool copyTable(const QString& from, const QString& to);

    QString m_connection;
    QString m_movedAside;
};
