// The name resolver's thread against the loop's: lookups queued while
// others finish, results taken as the pipe signals them, and a stop while
// lookups are still queued. Run under ThreadSanitizer in the reliability
// stage, where a race between the two threads is reported.
#include <gtest/gtest.h>
#include <poll.h>

#include <set>
#include <string>
#include <vector>

#include "decode/name_resolver.h"

namespace trevanix::tool {
namespace {

TEST(ResolverThread, EveryRequestIsAnsweredOnceWhileMoreAreQueued) {
  name_resolver r;
  std::string error;
  ASSERT_TRUE(resolver_start(r, error)) << error;
  constexpr size_t requests = 200;
  std::set<size_t> answered;
  size_t asked = 0;
  for (int turns = 0; answered.size() < requests && turns < 100000; ++turns) {
    if (asked < requests) {  // numeric hosts: answered at once, without a name service
      resolver_request(r, asked, endpoint{asked % 2 ? "127.0.0.1" : "::1", static_cast<uint16_t>(1000 + asked)});
      ++asked;
    }
    pollfd p{resolver_fd(r), POLLIN, 0};
    if (::poll(&p, 1, asked < requests ? 0 : 1000) <= 0) continue;
    for (const resolve_result &res : resolver_take(r)) {
      EXPECT_TRUE(answered.insert(res.ticket).second) << "answered twice: " << res.ticket;
      EXPECT_TRUE(res.error.empty() ? !res.addresses.empty() : res.addresses.empty());
    }
  }
  EXPECT_EQ(answered.size(), requests);
  resolver_stop(r);
}

TEST(ResolverThread, StopsWithLookupsStillQueued) {
  for (int round = 0; round < 20; ++round) {
    name_resolver r;
    std::string error;
    ASSERT_TRUE(resolver_start(r, error)) << error;
    for (size_t i = 0; i < 50; ++i) resolver_request(r, i, endpoint{"127.0.0.1", 30005});
    resolver_stop(r);
  }
}

}  // namespace
}  // namespace trevanix::tool
