#pragma once

#include <QString>

#include <stdexcept>

// The program's run-time errors. Each carries a message and an error number (0 when the error
// has no number of its own).
class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const QString& message = QString(), qint64 errorNumber = 0)
        : std::runtime_error(message.toStdString()), message_(message), errorNumber_(errorNumber)
    {
    }

    const QString& Message() const { return message_; }
    qint64 ErrorNumber() const { return errorNumber_; }

private:
    QString message_;
    qint64 errorNumber_;
};

// An object that an operation needs is missing.
class NilObjectException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

// An argument is outside what the operation accepts (for instance an unknown column name).
class InvalidArgumentException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

// A file or folder could not be read, written or created.
class IOException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

// The database refused an operation; the number is the database's own error code.
class DatabaseException : public RuntimeException {
public:
    DatabaseException(qint64 errorNumber, const QString& message) : RuntimeException(message, errorNumber) { }
};
