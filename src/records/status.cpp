/*
 * Judges a status block as failed by its code first, then by erro.
 */
#include "records/status.hpp"

namespace sdk_core::records {

bool TAStatus::is_error() const noexcept {
    if (code != 0) return true;
    return erro.has_value() && *erro != "0";
}

}  // namespace sdk_core::records
