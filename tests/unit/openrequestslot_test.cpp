/*
 * Checks the hand-over of one request at a time from a thread that calls put() to a worker blocked
 * in take(). The tests with a waiting worker run take() through std::async and bound the wait with
 * a deadline. The others call both on one thread, so a request must be pending or the slot closed
 * before take() is reached.
 */
#include "openrequestslot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

constexpr std::chrono::seconds kHandOverDeadline{10};

OpenRequest requestFor(const char *url, quint64 generation) {
    return OpenRequest{QString::fromLatin1(url), generation};
}

TEST(OpenRequestSlot, AWaitingWorkerGetsTheRequest) {
    OpenRequestSlot slot;
    // The slot is declared before the future because the future's destructor waits for the thread,
    // which still uses the slot. The thread may reach take() before or after put(), and both
    // orders must pass.
    auto taken = std::async(std::launch::async, [&slot] { return slot.take(); });
    slot.put(requestFor("http://a/", 7));
    ASSERT_EQ(taken.wait_for(kHandOverDeadline), std::future_status::ready);
    const std::optional<OpenRequest> request = taken.get();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->url, QStringLiteral("http://a/"));
    EXPECT_EQ(request->generation, 7u);
}

TEST(OpenRequestSlot, ANewerRequestReplacesOneNotTaken) {
    OpenRequestSlot slot;
    slot.put(requestFor("http://old/", 1));
    slot.put(requestFor("http://new/", 2));
    const std::optional<OpenRequest> request = slot.take();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->generation, 2u);
}

TEST(OpenRequestSlot, ClosingWakesTheWorkerAndRefusesRequests) {
    OpenRequestSlot slot;
    auto taken = std::async(std::launch::async, [&slot] { return slot.take(); });
    slot.close();
    ASSERT_EQ(taken.wait_for(kHandOverDeadline), std::future_status::ready);
    EXPECT_FALSE(taken.get().has_value());

    // Closing is final: the late request is dropped, and take() returns empty instead of waiting
    // for another.
    slot.put(requestFor("http://late/", 3));
    EXPECT_FALSE(slot.take().has_value());
}

} // namespace
