#include "overridable.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Pace {
    int step = 1000;
    int tries = 10;
    int wait = 1000;
};

// A value too wide for a lock-free atomic goes through the locked store; it must behave alike.
TEST(Overridable, ScopesReplaceTheValueAndNestedScopesPutBackWhatWasThere)
{
    Overridable<int> timeout(15000);
    Overridable<Pace> pace(Pace {});
    static_assert(!std::atomic<Pace>::is_always_lock_free);
    {
        ScopedOverride shorter(timeout, 200);
        ScopedOverride quick(pace, Pace { 5, 3, 10 });
        EXPECT_EQ(timeout.get(), 200);
        EXPECT_EQ(pace.get().step, 5);
        {
            ScopedOverride shortest(timeout, 20);
            ScopedOverride quicker(pace, Pace { 1, 1, 1 });
            EXPECT_EQ(timeout.get(), 20);
            EXPECT_EQ(pace.get().tries, 1);
        }
        EXPECT_EQ(timeout.get(), 200);
        EXPECT_EQ(pace.get().tries, 3);
    }
    EXPECT_EQ(timeout.get(), 15000);
    EXPECT_EQ(pace.get().wait, 1000);
}

TEST(Overridable, AScopeTakesTheSlotsTypeAndOtherThreadsSeeItsValue)
{
    Overridable<long long> budget(96LL << 20);
    ScopedOverride small(budget, 1024); // an int literal on a 64-bit slot
    long long seen = 0;
    std::thread reader([&] { seen = budget.get(); });
    reader.join();
    EXPECT_EQ(seen, 1024);
}

} // namespace
