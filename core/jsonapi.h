#pragma once

#include "runtimeexception.h"

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// Raised when JSON text cannot be read as an object, or when a member that must hold an
// object does not.
class JSONException : public RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

// A JSON object answer of the server API, with typed getters. A missing member reads as the
// getter's default (false, 0, empty text).
class JSONApi {
public:
    JSONApi() = default;
    // Parses JSON text; raises JSONException unless it is a JSON object.
    explicit JSONApi(const QString& text);
    explicit JSONApi(const QJsonObject& object);

    static constexpr char kInvalidAnswer[] = "Invalid JSON answer";

    // Parses JSON text; on failure gives false and the reason in error, which begins with
    // kInvalidAnswer (the "error" text of an answer that could not be read).
    static bool Parse(const QByteArray& text, JSONApi& result, QString* error);

    QJsonValue Lookup(const QString& name, const QJsonValue& defaultValue) const;
    void Value(const QString& name, const QJsonValue& value);
    bool HasKey(const QString& name) const { return object_.contains(name); }
    // Compact JSON text.
    QString ToString() const;
    const QJsonObject& object() const { return object_; }

    bool ValBool(const QString& name) const;
    // Picture from the member's hexadecimal text; a null image when missing or undecodable. It is
    // ReadImageFile of ValImageFile.
    QImage ValImage(const QString& name) const;
    // The bytes of the picture file that the member's hexadecimal text holds; empty when the
    // member is missing or is not hexadecimal text of whole bytes.
    QByteArray ValImageFile(const QString& name) const;
    // The picture in the bytes of a picture file, read as ValImage reads it, the same for the
    // same bytes; a null image for bytes that are no picture, or whose reading passes the bounds
    // of PictureDecoder (a file read in about its processor bound may fall either side of it),
    // or that the stop in force on the thread ends. Safe on any thread.
    static QImage ReadImageFile(const QByteArray& bytes);
    qint64 ValInt(const QString& name) const;
    // A new, independent answer from a member that holds an object; JSONException otherwise.
    JSONApi ValJSON(const QString& name) const;
    QString ValString(const QString& name) const;

    // True when the answer has no "error", or "error" is the number 0 or the text "0".
    bool Success() const;

    // The rows "0" .. "count" - 1 of a numbered list answer, in order. A missing or
    // non-object row ends the list there; the rows read before it are kept.
    QList<JSONApi> Rows() const;

private:
    QJsonObject object_;
};
