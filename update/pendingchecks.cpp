#include "pendingchecks.h"

#include "updatechecker.h"

#include <utility>

namespace Nuvo {

void PendingChecks::hold(const std::shared_ptr<UpdateChecker>& checker)
{
    if (checker && !checkers_.contains(checker))
        checkers_.append(checker);
}

void PendingChecks::release(const UpdateChecker* checker)
{
    for (qsizetype i = 0; i < checkers_.size(); ++i) {
        if (checkers_.at(i).get() == checker) {
            // Out of the list before it goes: a checker that goes may touch the list.
            const std::shared_ptr<UpdateChecker> going = checkers_.takeAt(i);
            return;
        }
    }
}

void PendingChecks::clear()
{
    // The same: the list is empty before the checkers go.
    const QList<std::shared_ptr<UpdateChecker>> going = std::exchange(checkers_, {});
}

} // namespace Nuvo
