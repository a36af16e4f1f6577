#pragma once

// How long a test waits for the condition it names before it fails: a bound only a hang reaches.
// A tile's shell runs in a session of its own, which the kernel schedules as a group apart from
// the test's; on two processors loaded by the test's own group a process the shell started has
// been seen to wait up to 38 s before it first ran.
inline constexpr int kChildPatienceMs = 120'000;
