// MultiClusterException: thrown when a server name matches members of
// several management-server clusters only partially, so that the cluster it
// belongs to cannot be told. It carries no data.
#pragma once

namespace Roradirezozor301 {

class MultiClusterException {
public:
    MultiClusterException() = default;
    MultiClusterException(const MultiClusterException&) = default;
    MultiClusterException& operator=(const MultiClusterException&) = default;
};

}  // namespace Roradirezozor301
