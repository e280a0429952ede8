#pragma once

namespace standin {

// A fault the stand-in injects for one action or GET path (see StandinServer::setFailure).
// Fields combine: the delay comes first, then drop, HTTP status or error number, in that order.
struct Failure {
    int errorNumber = 0; // != 0: answer {"error": errorNumber} instead of running the operation
    int httpStatus = 0; // != 0: answer this HTTP status with a short plain-text body
    bool drop = false; // reset the connection; the client gets no byte of an answer
    int delayMs = 0; // sleep this long before answering

    bool isNone() const { return errorNumber == 0 && httpStatus == 0 && !drop && delayMs <= 0; }
};

} // namespace standin
