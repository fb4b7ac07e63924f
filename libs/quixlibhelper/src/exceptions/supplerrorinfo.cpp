// Holds supplementary error info as a tagged value: the discriminant is NotUsed, Undefined or
// BatchError, and only BatchError owns an ErrInfoBatch. A batch keeps parallel lists of failed
// item ids and failure codes. FullErrorMessage maps each code to a message id and loads that
// pattern. Copying makes a deep copy of the batch, and the setters drop or replace the batch
// together with the discriminant.
#define QUIX_MODULE "GenericClientException"
#include "quixlibhelper/supplerrorinfo.h"

#include <algorithm>
#include <new>

#include <tarnlib/diag.h>

#include "messagepatterns.h"

namespace Roradirezozor301 {

ErrInfoBase::~ErrInfoBase() = default;
ErrInfoBatch::~ErrInfoBatch() = default;

std::uint32_t ErrInfoBatch::StringIdFromFailureCode(std::int32_t code) noexcept {
    const auto u = static_cast<std::uint32_t>(code);
    // The unsigned cast makes negative codes compare as large values. A code three past
    // kFirstFailureCode maps to kFirstFailureMessage plus 3, and any code below the first maps to
    // id 0.
    return u >= kFirstFailureCode ? kFirstFailureMessage + (u - kFirstFailureCode) : 0;
}

SWCharString ErrInfoBatch::FullErrorMessage() const {
    QUIX_ASSERT(m_failedItems.GetSize() == m_failureCodes.GetSize(),
                "m_failedItems.GetSize() == m_failureCodes.GetSize()");
    // Lists of different sizes (a faulty peer) give one line per item that
    // has a code; nothing past either list is read.
    const std::int32_t n = std::min(m_failedItems.GetSize(), m_failureCodes.GetSize());
    SWCharString out;
    for (std::int32_t i = 0; i < n; ++i) {
        // Each pattern is placed on its own line after a newline, so a batch with no items gives
        // empty text.
        out += u'\n';
        out += detail::LoadPattern(StringIdFromFailureCode(m_failureCodes[i]));
    }
    return out;
}

SupplErrorInfo::SupplErrorInfo(const SupplErrorInfo& other) : m_discriminant(other.m_discriminant) {
    switch (other.m_discriminant) {
        case NotUsed:
        case Undefined:
            break;
        case BatchError:
            if (other.m_batch) {
                try {
                    m_batch = std::make_unique<ErrInfoBatch>(*other.m_batch);
                } catch (const std::bad_alloc&) {
                    // Stays BatchError without a batch; get_BatchError gives an empty one.
                }
            }
            break;
        default:
            QUIX_ASSERT_FAIL("SupplErrorInfo: unknown discriminant");
            break;
    }
}

SupplErrorInfo& SupplErrorInfo::operator=(const SupplErrorInfo& other) {
    if (this != &other) {
        // Reuses the copy constructor's deep copy, then moves the result in; self-assignment is
        // skipped.
        SupplErrorInfo copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SupplErrorInfo::~SupplErrorInfo() = default;

void SupplErrorInfo::set_NotUsed() noexcept {
    m_batch.reset();
    m_discriminant = NotUsed;
}

void SupplErrorInfo::set_Undefined() noexcept {
    m_batch.reset();
    m_discriminant = Undefined;
}

void SupplErrorInfo::set_BatchError(const ErrInfoBatch& batch) {
    auto copy = std::make_unique<ErrInfoBatch>(batch);  // before dropping the old one: `batch` may be it
    m_batch = std::move(copy);
    m_discriminant = BatchError;
}

ErrInfoBatch SupplErrorInfo::get_BatchError() const {
    if (m_discriminant != BatchError) {
        QUIX_ASSERT_FAIL("m_discriminant == BatchError");
        return {};
    }
    // A BatchError left without a batch, after a failed copy, yields an empty batch instead of
    // dereferencing null.
    return m_batch ? *m_batch : ErrInfoBatch();
}

}  // namespace Roradirezozor301
