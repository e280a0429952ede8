#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

// One row to insert: column names with their values, in the order the columns were first set.
// Column names compare without regard to letter case, as the database does.
class DatabaseRow {
public:
    using Column = std::pair<QString, QVariant>;

    // Sets a column's value; a column set before keeps its place and takes the new value.
    void setColumn(const QString& name, const QVariant& value)
    {
        for (Column& column : columns_) {
            if (column.first.compare(name, Qt::CaseInsensitive) == 0) {
                column.second = value;
                return;
            }
        }
        columns_.append({ name, value });
    }

    // The column's value; an invalid QVariant when the row has no such column.
    QVariant column(const QString& name) const
    {
        for (const Column& column : columns_) {
            if (column.first.compare(name, Qt::CaseInsensitive) == 0)
                return column.second;
        }
        return QVariant();
    }

    bool hasColumn(const QString& name) const
    {
        for (const Column& column : columns_) {
            if (column.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    const QList<Column>& columns() const { return columns_; }
    qsizetype count() const { return columns_.size(); }
    bool isEmpty() const { return columns_.isEmpty(); }

private:
    QList<Column> columns_;
};
