#pragma once

#include <QList>

#include <memory>

namespace Nuvo {

class UpdateChecker;

// The update checks whose request to the feed is pending. Whoever starts checks without
// holding them (the program's start-up) hands its checkers one list: a checker stands in it
// while its request runs, so that it lives until the answer comes, and leaves it then.
class PendingChecks {
public:
    PendingChecks() = default;
    PendingChecks(const PendingChecks&) = delete;
    PendingChecks& operator=(const PendingChecks&) = delete;

    // Holds the checker (once, however often it is given).
    void hold(const std::shared_ptr<UpdateChecker>& checker);
    // Lets the checker go, when the list holds it.
    void release(const UpdateChecker* checker);
    // Lets every checker go. The program does so as its event loop ends: a check still
    // waiting then goes with the loop (its socket and timer need it), not after it.
    void clear();

    const QList<std::shared_ptr<UpdateChecker>>& checkers() const { return checkers_; }
    bool isEmpty() const { return checkers_.isEmpty(); }

private:
    QList<std::shared_ptr<UpdateChecker>> checkers_;
};

} // namespace Nuvo
