// Supplementary error information of a GenericClientException: for a batch
// operation in which some items failed, which items failed with which
// failure codes and which were not tried (ErrInfoBatch), held by
// SupplErrorInfo under a discriminant.
#pragma once

#include <cstdint>
#include <memory>

#include <tarnlib/containers.h>
#include <tarnlib/sstring.h>

namespace Roradirezozor301 {

using TarnLib301::SWCharString;
using TarnLib301::ZOArray;

/// A plain 32-bit signed integer whose default value is 0.
struct PLong {
    std::int32_t value = 0;

    PLong() = default;
    PLong(std::int32_t v) : value(v) {}
    operator std::int32_t() const noexcept { return value; }
};

/// Base of every kind of supplementary error information.
class ErrInfoBase {
public:
    ErrInfoBase() = default;
    ErrInfoBase(const ErrInfoBase&) = default;
    ErrInfoBase& operator=(const ErrInfoBase&) = default;
    virtual ~ErrInfoBase();
};

/// The outcome of a batch operation in which some items failed.
class ErrInfoBatch : public ErrInfoBase {
public:
    /// First failure code that has a message of its own (compared unsigned).
    static constexpr std::uint32_t kFirstFailureCode = 0x80041E00u;
    /// Message id of kFirstFailureCode; code kFirstFailureCode + k has message id kFirstFailureMessage + k.
    static constexpr std::uint32_t kFirstFailureMessage = 48160;

    ErrInfoBatch() = default;
    ErrInfoBatch(const ErrInfoBatch&) = default;
    ErrInfoBatch& operator=(const ErrInfoBatch&) = default;
    ~ErrInfoBatch() override;

    /// One line per failed item, each preceded by a line feed: the message
    /// pattern of the item's failure code (StringIdFromFailureCode), loaded
    /// without arguments. Empty when nothing failed. The two lists must be
    /// of equal size (asserted); only the items that have a code are listed.
    SWCharString FullErrorMessage() const;

    /// The message id of a failure code: 48160 + (code - 0x80041E00) for
    /// codes at or above 0x80041E00 (compared unsigned), otherwise 0.
    static std::uint32_t StringIdFromFailureCode(std::int32_t code) noexcept;

    ZOArray<PLong> m_failedItems;   ///< ids of the objects that failed
    ZOArray<PLong> m_failureCodes;  ///< one status code per failed item, same order
    ZOArray<PLong> m_untriedItems;  ///< ids of the objects the server did not attempt
};

/// Supplementary information of an exception: nothing (NotUsed, the
/// default), something unknown (Undefined) or a batch outcome (BatchError).
/// Copies are deep.
class SupplErrorInfo {
public:
    enum Discriminant { Undefined = 0, NotUsed = 1, BatchError = 2 };

    SupplErrorInfo() = default;
    /// Copies the discriminant and, for BatchError, the batch. Should the
    /// batch copy fail for lack of memory, the copy holds no batch and its
    /// discriminant stays BatchError (get_BatchError then gives an empty one).
    SupplErrorInfo(const SupplErrorInfo& other);
    SupplErrorInfo& operator=(const SupplErrorInfo& other);
    SupplErrorInfo(SupplErrorInfo&& other) noexcept = default;
    SupplErrorInfo& operator=(SupplErrorInfo&& other) noexcept = default;
    ~SupplErrorInfo();

    Discriminant get_Discriminant() const noexcept { return m_discriminant; }
    /// Drops any batch; the discriminant becomes NotUsed.
    void set_NotUsed() noexcept;
    /// Drops any batch; the discriminant becomes Undefined.
    void set_Undefined() noexcept;
    /// Stores a copy of `batch`; the discriminant becomes BatchError.
    void set_BatchError(const ErrInfoBatch& batch);
    /// A copy of the batch. Without one (discriminant not BatchError) this
    /// asserts "m_discriminant == BatchError" and returns an empty batch.
    ErrInfoBatch get_BatchError() const;

private:
    Discriminant m_discriminant = NotUsed;
    std::unique_ptr<ErrInfoBatch> m_batch;  // set only when m_discriminant == BatchError
};

}  // namespace Roradirezozor301
