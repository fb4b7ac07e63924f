// Holders created from text: the parse of a value of a given kind (the
// overload of CreateTypeHolder taking UTF-16 text and a kind) and of one
// text-form entry (value and flags ranges). The first byte picks the kind
// and the versions; the rest is the text. A holder that results is used
// through all of its conversions and copied into every version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"

#include "fuzzsupport.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

constexpr std::int32_t kKinds[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 23, 27, 63, 64, 99};
constexpr UrlVersion kVersions[] = {TypeHolder::Version0, TypeHolder::Version1, TypeHolder::Version2, TypeHolder::Version3};

void Use(const CSmartRefCountPtr<TypeHolder>& h) {
    if (!h) return;
    SWCharString text;
    h->ToString(text);
    SAsciiString entry;
    h->EncodeAndAppendToString(entry, 5);
    h->getSize();
    if (h->compare(h.get()) != 0 && h->getFamily() != TypeHolder::Family::Bag) std::abort();
    for (UrlVersion v : kVersions) {
        CSmartRefCountPtr<TypeHolder> copy = TypeHolder::CreateTypeHolder(*h, v);
        if (!copy) std::abort();  // every kind read from text can be copied
        copy->getSize();
    }
    // A value that printed reads back as the same value.
    if (h->getFamily() != TypeHolder::Family::Bag && h->getUrlVersion() >= TypeHolder::Version2 && !text.empty()) {
        CSmartRefCountPtr<TypeHolder> back =
            TypeHolder::CreateTypeHolder(text, h->getKind(), TypeHolder::Version3, TypeHolder::Version3);
        if (!back || back->compare(h.get()) != 0) std::abort();
    }
    if (h->getFamily() == TypeHolder::Family::Bag) {
        auto& bag = static_cast<WireObjectHolder&>(*h);
        if (bag.value()) bag.value()->MakeURLA();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static AssertCapture quiet;
    quiet.clear();
    quixfuzz::ForgetRunTimeNamesNowAndThen();
    if (size < 1) return 0;
    const std::uint8_t select = data[0];
    const std::int32_t kind = kKinds[select & 15];
    const UrlVersion version = kVersions[(select >> 4) & 3];
    const UrlVersion textVersion = kVersions[(select >> 6) & 3];
    ++data;
    --size;

    // UTF-16 text from byte pairs (a last odd byte alone).
    SWCharString wide;
    for (std::size_t i = 0; i < size; i += 2)
        wide += char16_t(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0));
    Use(TypeHolder::CreateTypeHolder(wide, kind, version, textVersion));
    // The same bytes as Latin-1 text, as the bag's reader passes values on.
    Use(TypeHolder::CreateTypeHolder(SWCharString::FromLatin1(std::string_view(reinterpret_cast<const char*>(data), size)),
                                     kind, version, textVersion));

    // One entry: value "," flags, split at the last comma.
    const char* first = reinterpret_cast<const char*>(data);
    const char* last = first + size;
    const char* comma = last;
    for (const char* p = last; p != first; --p)
        if (p[-1] == ',') {
            comma = p - 1;
            break;
        }
    const char* flagsFirst = comma == last ? last : comma + 1;
    Use(TypeHolder::CreateTypeHolder(first, comma, flagsFirst, last, version, textVersion));
    return 0;
}
