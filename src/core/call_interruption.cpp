/*
 * Keeps a per-thread stack of scopes linked through outer_; the static queries look only at the
 * innermost one.
 */
#include "core/call_interruption.hpp"

namespace sdk_core {
namespace {

thread_local CallInterruption* t_innermost = nullptr;

}  // namespace

CallInterruption::CallInterruption(Check check) noexcept : check_(check), outer_(t_innermost) { t_innermost = this; }

CallInterruption::~CallInterruption() { t_innermost = outer_; }

bool CallInterruption::active() noexcept { return t_innermost != nullptr && t_innermost->check_ != nullptr; }

bool CallInterruption::ask() noexcept {
    CallInterruption* scope = t_innermost;
    if (scope == nullptr || scope->check_ == nullptr) return false;
    // A true answer sticks: the check is not called again in this scope.
    if (!scope->interrupted_) scope->interrupted_ = scope->check_();
    return scope->interrupted_;
}

}  // namespace sdk_core
