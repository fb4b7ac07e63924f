// The stringified-reference reader. The first byte picks the form of the
// input: the bytes as the reference text itself (the "IOR:" prefix and the
// hexadecimal layer under test), or "IOR:" followed by the hexadecimal form
// of the remaining bytes (the CDR encapsulation under test). Malformed input
// may only raise the ORB's INV_OBJREF or MARSHAL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <quixorb/corba.h>

#include "quixlibhelper/parseior.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TarnLib301::AssertCapture quiet;  // a second IIOP profile asserts
    quiet.clear();
    if (size < 1) return 0;
    std::string reference;
    if (data[0] & 1) {
        static constexpr char kHex[] = "0123456789abcdef";
        reference = "IOR:";
        for (std::size_t i = 1; i < size; ++i) {
            reference += kHex[data[i] >> 4];
            reference += kHex[data[i] & 15];
        }
    } else {
        reference.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    try {
        const IORDescription d = DescribeIOR(reference);
        for (const IORProfile& p : d.profiles)
            if (p.size > reference.size()) std::abort();  // a profile larger than its reference
    } catch (const CORBA::INV_OBJREF&) {
    } catch (const CORBA::MARSHAL&) {
    }
    try {
        TarnLib301::SAnsiString host;
        int port = -1;
        ParseIOR(reference.c_str(), host, port);
        if (port < 0 || port > 65535) std::abort();
    } catch (const CORBA::INV_OBJREF&) {
    } catch (const CORBA::MARSHAL&) {
    }
    return 0;
}
