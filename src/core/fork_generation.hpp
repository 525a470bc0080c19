// fork_generation.hpp
//
// Tells objects that own threads whether they are still in the process that made them. A child
// made by fork() has only the thread that forked: an object made before the fork sees its
// threads gone, and its sockets and wake-up descriptors are shared with the parent. Such an
// object records the generation when it starts and compares it later:
//
//     const std::uint64_t made_in = fork_generation();
//     ...
//     if (made_in != fork_generation()) return fail(...);  // inherited: touch nothing of it
//
// Thread safety: may be called from any thread, also in a child right after fork().
#pragma once

#include <cstdint>
#include <memory>

namespace sdk_core {

// Changes in every child made by fork() after the first call; the same in the parent.
[[nodiscard]] std::uint64_t fork_generation() noexcept;

// Keeps `object` unreleased until the process ends: what a child inherited from its parent is
// left alone rather than torn down (its destructor would wait for threads the child does not
// have, or touch state it shares with the parent).
void keep_until_exit(std::shared_ptr<void> object) noexcept;

}  // namespace sdk_core
