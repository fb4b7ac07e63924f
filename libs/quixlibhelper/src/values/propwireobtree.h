// What the sources of CPropWireObject share: the change-tracking bits and
// the lock of a bag's whole subtree.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "quixlibhelper/propwireob.h"

namespace Roradirezozor301 {

namespace propbag {

inline constexpr std::uint32_t kDirty = PropBit(ePropDirty);
inline constexpr std::uint32_t kDelete = PropBit(ePropDelete);

/// Removed at the top level and kept as a removal mark.
inline bool IsRemoved(const TypeHolder& h) noexcept { return h.isPropBitSet(ePropDelete); }

}  // namespace propbag

// Locks a bag and every cached descendant, descendants first and the bag
// last: the order in which edits take locks on their way up. Siblings are
// taken in the order of their addresses, which (unlike their ids) never
// changes, so every walk over a tree takes its locks in one order. The set
// of wrappers is read from the links, then checked again once everything is
// locked; when a wrapper came or went meanwhile, everything is let go and
// the walk is repeated.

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
        std::vector<const CPropWireObject*> order;
        order.reserve(children.size());
        for (const auto& c : children) order.push_back(c.second.get());
        std::sort(order.begin(), order.end(), std::less<const CPropWireObject*>());
        for (const CPropWireObject* c : order) collect(*c);
        m_nodes.push_back({&bag, std::move(children)});
    }

    void unlockAll() {
        for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it) it->bag->m_cs.Unlock();
        m_nodes.clear();
    }

    std::vector<Node> m_nodes;
};

}  // namespace Roradirezozor301
