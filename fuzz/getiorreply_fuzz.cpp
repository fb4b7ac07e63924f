// The reader of a port listener's answer, fed the server's bytes. The
// first bytes choose the caller's buffer sizes and how the answer is cut
// into pieces; the buffers are heap blocks of exactly that size, so any
// write past them is caught. Feeding the same bytes in one piece or in
// many must give the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quixlibhelper/getiorreply.h"

using namespace Roradirezozor301;

namespace {

struct Outcome {
    GetIORReplyParser::State state;
    std::size_t used;
    std::uint32_t referenceLength, nameLength;
    bool referenceFits, nameFits;
};

Outcome Run(const std::uint8_t* data, std::size_t size, std::uint32_t referenceSize, std::uint32_t nameSize,
            bool wantName, std::size_t piece, std::unique_ptr<char[]>& reference, std::unique_ptr<char[]>& name) {
    reference.reset(referenceSize ? new char[referenceSize] : nullptr);
    name.reset(wantName && nameSize ? new char[nameSize] : nullptr);
    GetIORReplyParser parser(reference.get(), referenceSize, name.get(), nameSize);
    std::size_t used = 0;
    while (used < size && !parser.IsDone() && !parser.IsFailed()) {
        const std::size_t n = std::min(piece, size - used);
        const std::size_t took = parser.Feed(data + used, n);
        if (took > n) std::abort();
        used += took;
        if (took < n && !parser.IsDone() && !parser.IsFailed()) std::abort();  // bytes left over only at the end
    }
    return {parser.GetState(), used, parser.GetReferenceLength(), parser.GetNameLength(), parser.ReferenceFits(),
            parser.NameFits()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Small buffers make "does not fit" reachable; 0 means no buffer.
    const std::uint32_t referenceSize = data[0] & 0x7F;
    const std::uint32_t nameSize = data[1] & 0x3F;
    const bool wantName = (data[1] & 0x40) != 0;
    const std::size_t piece = 1 + (data[2] & 0x0F);
    data += 3;
    size -= 3;

    std::unique_ptr<char[]> ref1, name1, ref2, name2;
    const Outcome whole = Run(data, size, referenceSize, nameSize, wantName, size ? size : 1, ref1, name1);
    const Outcome pieces = Run(data, size, referenceSize, nameSize, wantName, piece, ref2, name2);
    if (whole.state != pieces.state || whole.used != pieces.used || whole.referenceFits != pieces.referenceFits ||
        whole.nameFits != pieces.nameFits)
        std::abort();
    if (whole.state == GetIORReplyParser::State::Done) {
        if (whole.referenceFits && ref1) {
            if (ref1[whole.referenceLength] != '\0' || std::memcmp(ref1.get(), ref2.get(), whole.referenceLength + 1) != 0)
                std::abort();
        }
        if (whole.nameFits && name1) {
            if (name1[whole.nameLength] != '\0' || std::memcmp(name1.get(), name2.get(), whole.nameLength + 1) != 0)
                std::abort();
        }
        if (whole.used != 8 + std::size_t(whole.referenceLength) + whole.nameLength) std::abort();
    }
    return 0;
}
