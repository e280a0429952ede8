#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Direct access to an SQLCipher database file, independent of the program's own database
// layer, so tests can prepare files and check what the program wrote.
namespace cipherfile {

struct Result {
    bool ok = false;
    QString error;
    QList<QVariantList> rows;
};

// Runs one or more statements (separated by ";") on the file, opened with `key` (empty: no
// key), creating the file when missing. Rows are those of the last statement that gave any.
Result run(const QString& path, const QString& key, const QString& sql);

struct ShellResult {
    int exitCode = -1;
    QString output; // standard output and error together
};

// Runs the `sqlcipher` command-line shell on the file with `input` on its standard input.
ShellResult shell(const QString& path, const QString& input);

} // namespace cipherfile
