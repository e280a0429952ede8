#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// The program's run-time errors. Each carries a message and an error number (0 when the error
// has no number of its own).
class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const QString& message = QString(), qint64 errorNumber = 0)
        : std::runtime_error(message.toStdString()), message_(message), errorNumber_(errorNumber)
    {
    }

    const QString& Message() const { return message_; }
    // A handler may give an exception that arrived without a message a text of its own.
    void setMessage(const QString& message)
    {
        message_ = message;
        what_ = message.toStdString();
    }
    qint64 ErrorNumber() const { return errorNumber_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_ = message_.toStdString();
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

// A network transfer failed (no connection, time-out, certificate refused).
class NetworkException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};
