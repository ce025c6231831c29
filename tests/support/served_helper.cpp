#include "support/served_helper.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "privileged/helper_service.h"

namespace kalvoran::testing {

ServedHelper::ServedHelper() {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  window_.Reset(ends[0]);
  helperEnd_.Reset(ends[1]);
  exit_ = std::async(std::launch::async, [this] {
    const int code = ServeHelperRequests(helperEnd_.Get(), helperEnd_.Get(),
                                         {choosing_, processes, terminator, closer}, errors_);
    // The helper process ends here, and its end of the socket with it.
    helperEnd_.Reset();
    return code;
  });
}

ServedHelper::~ServedHelper() {
  window_.Reset();
  if (exit_.valid()) {
    exit_.wait();
  }
}

}  // namespace kalvoran::testing
