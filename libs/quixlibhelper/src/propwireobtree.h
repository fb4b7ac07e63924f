// The lock of a bag's whole subtree (private to the bag's sources).
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "quixlibhelper/propwireob.h"

namespace Roradirezozor301 {

// Locks a bag and every cached descendant, descendants first (deepest
// first, siblings in id order) and the bag last: the order in which edits
// take locks on their way up. The set of wrappers is read from the links,
// then checked again once everything is locked; when a wrapper came or went
// meanwhile, everything is let go and the walk is repeated.

class CPropWireObject::TreeLock {
public:
    explicit TreeLock(const CPropWireObject& root) {
        for (;;) {
            collect(root);
            for (auto& n : m_nodes) n.bag->m_cs.Lock();
            if (std::all_of(m_nodes.begin(), m_nodes.end(),
                            [](const Node& n) { return n.bag->childrenSnapshot() == n.children; }))
                return;
            unlockAll();
        }
    }
    ~TreeLock() { unlockAll(); }
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;

private:
    struct Node {
        const CPropWireObject* bag;
        std::vector<std::pair<std::int32_t, Ptr>> children;  // keeps them alive while locked
    };

    void collect(const CPropWireObject& bag) {
        auto children = bag.childrenSnapshot();
        for (const auto& c : children) collect(*c.second);
        m_nodes.push_back({&bag, std::move(children)});
    }

    void unlockAll() {
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) it->bag->m_cs.Unlock();
        m_nodes.clear();
    }

    std::vector<Node> m_nodes;
};

}  // namespace Roradirezozor301
