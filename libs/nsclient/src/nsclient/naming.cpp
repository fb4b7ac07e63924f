/*
 * Implements the naming-service operations on CosNaming contexts whose bindings have one name
 * component each. Each operation lists a context in batches and picks a binding by exact spelling
 * first, else by letter case only. It then resolves, binds or unbinds that binding. OpenContext
 * and Register look again, up to three times, when another client binds or unbinds between the
 * listing and the change. After that they give up with NS_ERR_CANNOT_PROCEED. Register replaces an
 * object binding only when a probe reports its object Gone.
 */
#include "nsclient/naming.h"

#include <algorithm>
#include <optional>

namespace nsclient {

using CosNaming::NamingContext;
using CosNaming::NamingContext_ptr;
using CosNaming::NamingContext_var;

namespace {

/// How many bindings one list call brings.
constexpr CORBA::ULong ListBatch = 256;

// An empty id and kind stand for the root; any other key is named through Describe.
std::string InContext(const Key& context) {
    return context.id.empty() && context.kind.empty() ? "in the root context" : "in context " + Describe(context);
}

// Every name this code binds or resolves by key has exactly one component; listed bindings with
// any other length are skipped.
CosNaming::Name NameOf(const Key& key) {
    CosNaming::Name name;
    name.length(1);
    name[0] = ToComponent(key);
    return name;
}

/// Every binding of `ctx`; the iterator, if any, is destroyed.
std::vector<CosNaming::Binding> List(NamingContext_ptr ctx, std::uint32_t ms) {
    CosNaming::BindingList_var batch;
    CosNaming::BindingIterator_var iterator;
    // The first batch comes back directly; a non-nil iterator holds the rest.
    ctx->list(ListBatch, batch.out(), iterator.out());
    // `destroy` is declared after `iterator`, so it runs first on every exit, exceptions from
    // next_n included, while the var still holds the reference.
    struct Destroy {
        CosNaming::BindingIterator_ptr it;
        ~Destroy() {
            if (CORBA::is_nil(it)) return;
            try {
                it->destroy();
            } catch (...) {
                // The naming service reclaims forgotten iterators itself.
            }
        }
    } destroy{Bounded(iterator.in(), ms)};

    std::vector<CosNaming::Binding> bindings;
    for (;;) {
        // Each element is copied before next_n, because batch.out() releases the previous batch.
        for (CORBA::ULong i = 0; i < batch->length(); ++i) bindings.push_back(batch[i]);
        if (CORBA::is_nil(iterator) || !iterator->next_n(ListBatch, batch.out())) break;
    }
    return bindings;
}

/// The binding of `ctx` that names `key`: the one spelt exactly so, else
/// the first that differs in letter case only.
std::optional<CosNaming::Binding> FindBound(NamingContext_ptr ctx, const Key& key, std::uint32_t ms) {
    std::optional<CosNaming::Binding> match;
    // An exact match returns at once; otherwise only the first case-only match is kept. For
    // example, listing "Log" then "LOG" for key "log" gives "Log".
    for (auto& binding : List(ctx, ms)) {
        if (binding.binding_name.length() != 1) continue;
        const Key bound = FromComponent(binding.binding_name[0]);
        if (bound.id == key.id && bound.kind == key.kind) return std::move(binding);
        if (!match && SameNameNoCase(bound, key)) match = std::move(binding);
    }
    return match;
}

/// The context `context` below `root` (the root itself for an empty id),
/// created when missing and `create` is set.
NamingContext_ptr OpenContext(const Client& client, NamingContext_ptr root, const Key& context, bool create) {
    if (context.id.empty()) {
        if (!context.kind.empty()) throw NSFailure(NS_ERR_INVALID_NAME, "a context key with a kind needs an id");
        return NamingContext::_duplicate(root);
    }
    // Resolve can raise NotFound after the listing, and bind_new_context can raise AlreadyBound;
    // each starts a new lookup.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (const auto bound = FindBound(root, context, client.timeoutMs())) {
            if (bound->binding_type != CosNaming::ncontext)
                throw NSFailure(NS_ERR_CONTEXT_NOT_FOUND, Describe(context) + " is bound to an object, not a context");
            try {
                CORBA::Object_var obj = root->resolve(bound->binding_name);
                NamingContext_var ctx = NamingContext::_narrow(obj);
                if (CORBA::is_nil(ctx))
                    throw NSFailure(NS_ERR_CONTEXT_NOT_FOUND, Describe(context) + " is not a naming context");
                // _retn gives up ownership, so the caller's NamingContext_var releases the
                // reference.
                return Bounded(ctx._retn(), client.timeoutMs());
            } catch (const NamingContext::NotFound&) {
                continue;  // unbound meanwhile
            }
        }
        if (!create) throw NSFailure(NS_ERR_CONTEXT_NOT_FOUND, Describe(context));
        try {
            return Bounded(root->bind_new_context(NameOf(context)), client.timeoutMs());
        } catch (const NamingContext::AlreadyBound&) {
            continue;  // another client created it meanwhile
        }
    }
    throw NSFailure(NS_ERR_CANNOT_PROCEED, "the binding of context " + Describe(context) + " kept changing");
}

// Decides whether rebind can reuse the old name, or whether a binding spelt in another case must
// be unbound first.
bool SameSpelling(const CosNaming::Name& a, const CosNaming::Name& b) {
    return a.length() == 1 && b.length() == 1 && std::string(a[0].id.in()) == b[0].id.in() &&
           std::string(a[0].kind.in()) == b[0].kind.in();
}

}  // namespace

Liveness Probe(CORBA::Object_ptr object, std::uint32_t ms, std::string& why) {
    try {
        // Gone covers a true _non_existent, a call that got no answer, and INV_OBJREF; other
        // system exceptions give Unknown.
        if (!Bounded(object, ms)->_non_existent()) return Liveness::Alive;
        why = "it does not exist any more";
        return Liveness::Gone;
    } catch (const CORBA::SystemException& e) {
        why = Describe(e);
        return IsNoAnswer(e) || CORBA::INV_OBJREF::_downcast(&e) ? Liveness::Gone : Liveness::Unknown;
    }
}

void Register(const Client& client, NamingContext_ptr root, const Key& context, const Key& item,
              CORBA::Object_ptr object) {
    if (item.id.empty()) throw NSFailure(NS_ERR_INVALID_NAME, "an item needs an id");
    // The context is created when missing, unlike in Unregister and Find.
    NamingContext_var ctx = OpenContext(client, root, context, true);
    const CosNaming::Name name = NameOf(item);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt lists again, so bindings made or removed by other clients are seen.
        const auto bound = FindBound(ctx, item, client.timeoutMs());
        try {
            if (!bound) {
                ctx->bind(name, object);
                return;
            }
            if (bound->binding_type != CosNaming::nobject)
                throw NSFailure(NS_ERR_ALREADY_BOUND, Describe(item) + " names a naming context " + InContext(context));
            CORBA::Object_var old = ctx->resolve(bound->binding_name);
            // The same object already bound counts as success, so a repeated call is harmless.
            if (old->_is_equivalent(object)) return;  // registered already (a repeated call)
            std::string why;
            // Uses the shorter probe time-out; Alive and Unknown both refuse the replacement.
            if (Probe(old, client.probeTimeoutMs(), why) != Liveness::Gone)
                throw NSFailure(NS_ERR_ALREADY_BOUND, "the object bound as " + Describe(FromComponent(bound->binding_name[0])) +
                                                          " " + InContext(context) + " answers" +
                                                          (why.empty() ? "" : " (its probe gave " + why + ")"));
            // With equal spelling, one rebind replaces the object. With a case-only difference,
            // the unbind and bind make the stored name take the caller's spelling.
            if (SameSpelling(bound->binding_name, name)) {
                ctx->rebind(name, object);
            } else {
                ctx->unbind(bound->binding_name);
                ctx->bind(name, object);
            }
            // The client is told of the replacement and of the probe's reason.
            client.notify(NS_EVENT_REBOUND, context.id, item.id, item.kind,
                          "the object bound as " + Describe(FromComponent(bound->binding_name[0])) + " " +
                              InContext(context) + " did not answer: " + why);
            return;
        } catch (const NamingContext::AlreadyBound&) {
            // bound meanwhile by another client: look again
        } catch (const NamingContext::NotFound& e) {
            // Other NotFound reasons propagate to the caller.
            if (e.why != NamingContext::missing_node) throw;  // unbound meanwhile: look again
        }
    }
    throw NSFailure(NS_ERR_CANNOT_PROCEED, "the binding of " + Describe(item) + " " + InContext(context) + " kept changing");
}

void Unregister(const Client& client, NamingContext_ptr root, const Key& context, const Key& item) {
    if (item.id.empty()) throw NSFailure(NS_ERR_INVALID_NAME, "an item needs an id");
    NamingContext_var ctx = OpenContext(client, root, context, false);
    // The match ignores letter case, so unregistering "log" removes "Log"; a context binding is
    // reported as not found.
    const auto bound = FindBound(ctx, item, client.timeoutMs());
    if (!bound || bound->binding_type != CosNaming::nobject)
        throw NSFailure(NS_ERR_NOT_FOUND, Describe(item) + " " + InContext(context));
    try {
        ctx->unbind(bound->binding_name);
    } catch (const NamingContext::NotFound&) {
        throw NSFailure(NS_ERR_NOT_FOUND, Describe(item) + " " + InContext(context));
    }
}

std::vector<Found> Find(const Client& client, NamingContext_ptr root, const Key& context, const Key& pattern) {
    NamingContext_var ctx = OpenContext(client, root, context, false);
    std::vector<Found> found;
    // Each match is resolved separately; an entry unbound since the listing is dropped.
    for (const auto& binding : List(ctx, client.timeoutMs())) {
        if (binding.binding_type != CosNaming::nobject || binding.binding_name.length() != 1) continue;
        Key key = FromComponent(binding.binding_name[0]);
        if (!MatchesPattern(pattern, key)) continue;
        try {
            found.push_back({std::move(key), ctx->resolve(binding.binding_name)});
        } catch (const NamingContext::NotFound&) {
            // unbound meanwhile
        }
    }
    // Case-insensitive order by id, then kind, with exact comparison breaking ties, so "Abc" and
    // "abc" still get a fixed order.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (const int c = a.key.id.compareNoCase(b.key.id)) return c < 0;
        if (const int c = a.key.kind.compareNoCase(b.key.kind)) return c < 0;
        if (const int c = a.key.id.compare(b.key.id)) return c < 0;
        return a.key.kind.compare(b.key.kind) < 0;
    });
    return found;
}

}  // namespace nsclient
