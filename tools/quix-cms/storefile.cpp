/*
 * Gives a file-backed object store a small API: each method forwards to the ObjectStore held in
 * m_store, or to a free helper that takes that store. The StoreFile and its store therefore share
 * one lifetime. Writes that must read before they write, as setText does, run inside the store's
 * transaction. Query text goes through ParseQuery and then CompileQuery, both in StatementOf and
 * in plan.
 */
#include "quixcms/storefile.h"

#include "cmsquery.h"
#include "objectstore.h"
#include "serverobjects.h"
#include "sqlquery.h"

namespace quixcms {

StoreFile::StoreFile(const std::filesystem::path& file, Open open)
    : m_store(std::make_unique<ObjectStore>(file, open)) {}

StoreFile::~StoreFile() = default;

const std::filesystem::path& StoreFile::path() const noexcept { return m_store->path(); }

std::uint32_t StoreFile::writeServer(const std::u16string& name, const std::u16string& kind, const std::u16string& ior,
                                     bool alive) {
    return WriteServer(*m_store, name, kind, ior, alive);
}

bool StoreFile::markServerDown(const std::u16string& name, const std::u16string& kind) {
    return MarkServerDown(*m_store, name, kind);
}

std::optional<std::uint32_t> StoreFile::findServer(const std::u16string& name, const std::u16string& kind) const {
    return FindServer(*m_store, name, kind);
}

std::uint32_t StoreFile::writeGroup(const std::u16string& name, const std::vector<std::u16string>& members,
                                    const std::vector<std::int32_t>& subgroups) {
    return WriteGroup(*m_store, name, members, subgroups);
}

std::optional<std::uint32_t> StoreFile::findGroup(const std::u16string& name) const { return FindGroup(*m_store, name); }

bool StoreFile::setDisabled(std::uint32_t id, bool disabled) { return SetDisabled(*m_store, id, disabled); }

// Reads, edits and writes back one object in a single transaction, and returns false without
// writing anything when no object has that id.
bool StoreFile::setText(std::uint32_t id, const std::u16string& property, const std::u16string& text) {
    bool found = false;
    m_store->transaction([&] {
        auto object = m_store->get(id);
        if (!object) return;
        object->properties->SetPropString(std::u16string_view(property), TarnLib301::SWCharString(text));
        m_store->put(*object);
        found = true;
    });
    return found;
}

bool StoreFile::remove(std::uint32_t id) { return m_store->remove(id); }

void StoreFile::transaction(const std::function<void()>& body) { m_store->transaction(body); }

std::size_t StoreFile::count() const { return m_store->count(); }

// Static: it compiles the query without touching any store, and copies the compiled parameters
// into the Statement's own container.
StoreFile::Statement StoreFile::StatementOf(const std::u16string& query) {
    CompiledQuery compiled = CompileQuery(ParseQuery(query));
    return {std::move(compiled.sql), {compiled.params.begin(), compiled.params.end()}};
}

// Compiles the query the same way StatementOf does, then asks the store for its plan of the
// result.
std::vector<std::string> StoreFile::plan(const std::u16string& query) const {
    return m_store->plan(CompileQuery(ParseQuery(query)));
}

}  // namespace quixcms
