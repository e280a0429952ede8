#pragma once

#include <QString>

// A server certificate and its key, made for a test and written as PEM files into `folder`.
struct TestCertificate {
    QString certFile;
    QString keyFile;
};

// A certificate for `host` (a DNS name, or an IPv4 address when it starts with a digit), signed by the test
// CA or, when `selfSigned`, by its own key. Empty file names when it could not be made.
TestCertificate makeTestCertificate(const QString& folder, const QString& host, bool selfSigned);
