#include <quixlibhelper/getior.h>
#include <quixlibhelper/getiortext.h>

#include <tarnlib/zosocket.h>

#include <vector>

namespace Roradirezozor301 {

namespace {
constexpr std::uint32_t kFirstBuffer = 1024;
constexpr std::uint32_t kLargestBuffer = 131071;
}  // namespace

int GetIORText(const std::string& host, std::uint16_t port, const std::string& kind, std::string& reference,
               std::string& name, std::chrono::milliseconds deadline) {
    std::string target = host;
    std::uint32_t referenceSize = kFirstBuffer, nameSize = kFirstBuffer;
    std::vector<char> referenceBuffer, nameBuffer;
    for (;;) {
        referenceBuffer.assign(referenceSize, '\0');
        nameBuffer.assign(nameSize, '\0');
        std::uint32_t referenceLength = referenceSize, nameLength = nameSize;
        const int status = GetIOREx(target.c_str(), port, kind.c_str(), referenceBuffer.data(), &referenceLength,
                                    nameBuffer.data(), &nameLength, deadline, nullptr);
        if (status == GETIOR_OK) {
            reference.assign(referenceBuffer.data());
            name.assign(nameBuffer.data());
            return status;
        }
        if (status == GETIOR_BUFFER_TOO_SMALL && referenceSize * 2 <= kLargestBuffer && nameSize * 2 <= kLargestBuffer) {
            referenceSize *= 2;
            nameSize *= 2;
            continue;
        }
        const auto dot = target.find('.');
        if ((status == GETIOR_FAILED || status == GETIOR_HOST_NOT_FOUND) && dot != std::string::npos &&
            !TarnLib301::CZOSocket::isValidIPAddrString(TarnLib301::SWCharString::FromUtf8(target))) {
            target.resize(dot);  // the short name has no "." left, so this happens once
            continue;
        }
        return status;
    }
}

}  // namespace Roradirezozor301
