#pragma once

// How long a test waits for the condition it names before it fails: a bound only a hang reaches.
// A tile's shell runs in a session of its own, which the kernel schedules as a group apart from
// the test's. On two processors kept busy by the test runner's own group (other tests, a test
// refreshing in a tight loop), a process the shell started has been seen to wait tens of seconds
// before it first ran; a test waiting for a child should not keep the processors busy meanwhile.
inline constexpr int kChildPatienceMs = 120'000;
