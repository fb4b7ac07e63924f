// Makes the test process (and the helper processes it starts) independent of
// the machine's omniORB configuration: OMNIORB_CONFIG names an empty file and
// the ORB* environment variables omniORB would read are removed. Call before
// the process creates its ORB; later calls do nothing.
#pragma once

namespace quixtest {

void IsolateOmniORBConfig();

}  // namespace quixtest
